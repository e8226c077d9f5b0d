// Parameters, locals and array elements: values read from the frame, and the
// element address of frame and global arrays, pushed as temporaries.
#include <cstdlib>

#include "codegen/emit_access.h"

namespace mvn {

namespace {

// Builds Z80 lines that fetch values and element addresses from the frame and from global arrays.
// An emit function checks the operand count of its quad, lets an address or value helper append to
// a local list, and ends by pushing the result, except for the fast string load, which leaves it
// in registers. The array helpers take the index temporaries off the stack, first index on top,
// and deliver the element address in HL for the load step. Constant bounds become inline
// arithmetic where a few additions are enough; other shapes go through runtime routines. On an
// error the local list is dropped.
std::string indexed(const BackendContext& backend, std::int64_t d) {
  return formatIndexedOperand(backend.frameRegister, d);
}

// Accepts plain decimal digits, so a sign, a space or an empty field gives nullopt. The limit of
// five digits keeps v at 99999 or less, which cannot overflow 32 bits; 65536 to 99999 are then
// refused by the range check.
std::optional<std::uint16_t> readU16(std::string_view field) {
  if (field.empty() || field.size() > 5) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// The address of a frame slot into HL: push ix | pop hl | ld de, <d> | add hl, de.
void appendSlotAddress(const BackendContext& backend, AsmLines& out, std::int64_t d) {
  const std::string ix(backend.frameRegister);
  out.insert(out.end(), {formatPushLine(ix), "pop hl", formatLdDeNumberLine(d), "add hl, de"});
}

// Mode 0 is for one-byte elements, 1 for two-byte elements and 2 for the general routine, which is
// told the size. The generic setting forces 2 for every size, and that also rules out the
// two-dimension routines.
int staticArrayMode(const BackendContext& backend, std::uint16_t size) {
  if (backend.genericStaticArrays) return 2;
  return size == 1 ? 0 : size == 2 ? 1 : 2;
}

// Two dimensions of one- or two-byte elements with lower bounds 0 or 1 have
// their own routines.
bool hasTwoDimensionRoutine(const ArrayShape& s, int mode) {
  return mode != 2 && s.lower1 <= 1 && s.lower2 <= 1;
}

// Reached with size 1 or 2, because mode 2 has been ruled out before. The _L1 names are picked
// when the second lower bound is 1; the first bound has no variant, since the callers subtract it
// themselves.
std::string_view twoDimensionRoutine(const ArrayShape& s) {
  if (s.size == 1) return s.lower2 == 1 ? ".core.__STATIC_ARRAY2_B1_L1" : ".core.__STATIC_ARRAY2_B1";
  return s.lower2 == 1 ? ".core.__STATIC_ARRAY2_B2_L1" : ".core.__STATIC_ARRAY2_B2";
}

// Frame offsets of parameters skip the saved frame register and the return address.
std::int64_t frameDisplacement(std::int64_t n) { return n < 0 ? n : n + 4; }

}  // namespace

// Reads "$1:size:lower1:rest" or "$2:size:lower1:count2:lower2:rest". For example "$2:2:1:10:0:-8"
// gives size 2, lower1 1, count2 10, lower2 0 and rest "-8". The result's rest is a view into the
// text, so the text has to outlive the shape.
ArrayShape parseArrayShape(std::string_view text) {
  ArrayShape s;
  if (text.size() < 3 || text[0] != '$' || (text[1] != '1' && text[1] != '2') || text[2] != ':') return s;
  int dims = text[1] - '0';
  std::string_view rest = text.substr(3);
  std::uint16_t fields[4] = {};
  int count = dims == 1 ? 2 : 4;
  // The members of s are filled in after the loop, so a missing colon or a bad number returns a
  // shape that is still all defaults with found false.
  for (int i = 0; i < count; ++i) {
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return s;
    auto v = readU16(rest.substr(0, colon));
    if (!v) return s;
    fields[i] = *v;
    rest.remove_prefix(colon + 1);
  }
  s.rest = rest;
  s.size = fields[0];
  s.lower1 = fields[1];
  if (dims == 2) {
    s.count2 = fields[2];
    s.lower2 = fields[3];
  }
  s.dimensions = dims;
  s.found = true;
  return s;
}

Status appendFrameValue(BackendContext& backend, AsmLines& out, std::string_view operand, int size) {
  bool indirect = operand.starts_with('*');
  if (indirect) operand.remove_prefix(1);
  auto n = readIntegerOperand(operand);
  if (!n || *n < -65536 || *n > 65535) return fail(ErrorCode::InvalidArgument);
  std::int64_t d = *n;
  // A one-byte parameter pushed with "push af" has A in the upper byte of its word, so parameter 0
  // is read at 5, not 4. A float pushed as BC, DE, AF likewise has F at 4 and its five bytes from
  // 5 on. A pointer fills a whole word and starts at 4.
  if (d >= 0) d += (!indirect && (size == 1 || size == 5)) ? 5 : 4;
  const std::string ix(backend.frameRegister);
  if (size == 5 && !indirect) {
    appendSlotAddress(backend, out, d);
    return appendCall(backend, out, ".core.__PLOADF");
  }
  // Beyond the reach of a displacement, IX itself moves to the slot for a moment.
  bool far = std::llabs(d) + size > 127;
  if (far) {
    // The old IX waits on the stack while the slot is read at displacement 0 and up. DE is used
    // before the value is loaded, so the high word of a 32-bit value is not lost.
    out.insert(out.end(), {formatPushLine(ix), formatLdDeNumberLine(d), "add " + ix + ", de"});
    d = 0;
  }
  if (indirect) {
    // The slot holds the value's address; the float routine reads the value there.
    out.push_back("ld h, " + indexed(backend, d + 1));
    out.push_back(formatLdLLine(indexed(backend, d)));
    if (size == 1) {
      out.push_back("ld a, (hl)");
    } else if (size == 2) {
      // HL has to remain the address until the second byte is read, so the low byte waits in C.
      out.insert(out.end(), {"ld c, (hl)", "inc hl", "ld h, (hl)", "ld l, c"});
    } else if (size == 4) {
      if (auto ok = appendCall(backend, out, ".core.__ILOAD32"); !ok) return ok;
    }
  } else if (size == 1) {
    out.push_back("ld a, " + indexed(backend, d));
  } else {
    // The low word goes to HL and the high word to DE, which matches the order appendPush uses for
    // four bytes.
    out.push_back(formatLdLLine(indexed(backend, d)));
    out.push_back("ld h, " + indexed(backend, d + 1));
    if (size == 4) {
      out.push_back("ld e, " + indexed(backend, d + 2));
      out.push_back("ld d, " + indexed(backend, d + 3));
    }
  }
  // Must run on every path that moved IX, or later code would address the wrong frame. The pop
  // leaves A, HL and DE alone, so the loaded value survives; for a float by reference HL already
  // holds the pointer the routine needs.
  if (far) out.push_back(formatPopLine(ix));
  if (size == 5) return appendCall(backend, out, ".core.__ILOADF");
  return {};
}

// Subtracts by adding the 16-bit complement: bound 10 gives "ld de, 65526" and "add hl, de", which
// wraps to HL - 10. The named register is overwritten for bounds above 1, so callers must pass one
// that holds nothing they still need.
void appendSubtractLowerBound(AsmLines& out, std::uint16_t bound, std::string_view reg) {
  if (bound == 0) return;
  if (bound == 1) {
    out.push_back("dec hl");
    return;
  }
  std::string r(reg);
  out.push_back("ld " + r + ", " + std::to_string(65536 - static_cast<std::uint32_t>(bound)));
  out.push_back("add hl, " + r);
}

// HL = HL * size for the element sizes that take a few additions; false for
// the others.
bool appendScaledIndex(AsmLines& out, std::uint16_t size) {
  switch (size) {
    case 1: return true;
    case 2: out.push_back("add hl, hl"); return true;
    case 4: out.insert(out.end(), {"add hl, hl", "add hl, hl"}); return true;
    // Five times the index is four times plus one: DE keeps the original while HL doubles twice,
    // so 3 goes 6, 12 and then 15. This is the one size here that overwrites DE.
    case 5: out.insert(out.end(), {"ld d, h", "ld e, l", "add hl, hl", "add hl, hl", "add hl, de"}); return true;
    case 8: out.insert(out.end(), {"add hl, hl", "add hl, hl", "add hl, hl"}); return true;
    default: return false;
  }
}

// Expects DE to hold the element index with its lower bounds removed, and HL the address of the
// word that holds the data address. Modes 0 and 1 ignore the size, as their routines are chosen by
// it already.
Status appendStaticArrayCall(BackendContext& backend, AsmLines& out, int mode, std::uint16_t size) {
  if (mode == 0) return appendCall(backend, out, ".core.__STATIC_ARRAY1_B1");
  if (mode == 1) return appendCall(backend, out, ".core.__STATIC_ARRAY1_B2");
  if (size > 255) {
    // The routine takes the size in C; larger elements are scaled here.
    out.insert(out.end(), {"push hl", formatLdHlNumberLine(size)});
    if (auto ok = appendCall(backend, out, ".core.__FMUL16"); !ok) return ok;
    // The product moves to DE, the saved pointer address returns to HL, and the data address is
    // read through it with A holding the low byte. Adding DE then gives the element address.
    out.insert(out.end(), {"ex de, hl", "pop hl", "ld a, (hl)", "inc hl", "ld h, (hl)", "ld l, a", "add hl, de"});
    return {};
  }
  out.push_back("ld c, " + std::to_string(size));
  return appendCall(backend, out, ".core.__STATIC_ARRAY1");
}

namespace {

// The element of a frame array with constant bounds addressed in place: the
// offset from the index temporaries, each lower bound taken off before its
// scaling, plus the data address read from the frame word at `d` (the sums
// wrap as the routines' do). False, with nothing appended, for element sizes
// or row counts that take more than a few additions.
bool appendInlineFrameElement(const BackendContext& backend, AsmLines& out, const ArrayShape& shape,
                              std::int64_t d) {
  AsmLines scaled;
  if (!appendScaledIndex(scaled, shape.size)) return false;
  // Lines are gathered apart from the output because a refused row count returns after this point.
  // With lower1 1, count2 10, lower2 0 and size 2, indexes 3 and 4 give (3 - 1) * 10 + 4 = 24, so
  // a byte offset of 48.
  AsmLines lines{"pop hl"};
  std::uint16_t lower = shape.lower1;
  if (shape.dimensions == 2) {
    auto rows = constantProduct16(backend, shape.count2);
    if (!rows) return false;
    appendSubtractLowerBound(lines, shape.lower1, "de");
    appendLines(lines, *rows);
    // The second index stays on the stack until the row product is finished, which leaves DE free
    // for the multiplication.
    lines.insert(lines.end(), {"pop de", "add hl, de"});
    lower = shape.lower2;
  }
  appendSubtractLowerBound(lines, lower, "de");
  appendLines(lines, scaled);
  lines.push_back("ld e, " + indexed(backend, d));
  lines.push_back("ld d, " + indexed(backend, d + 1));
  lines.push_back("add hl, de");
  appendLines(out, lines);
  return true;
}

}  // namespace

Status appendFrameArrayAddress(BackendContext& backend, AsmLines& out, std::string_view operand) {
  bool byRef = operand.starts_with('*');
  if (byRef) operand.remove_prefix(1);
  ArrayShape shape = parseArrayShape(operand);
  std::string_view offsetText = shape.found ? shape.rest : operand;
  auto n = readIntegerOperand(offsetText);
  if (!n || *n < -65536 || *n > 65535) return fail(ErrorCode::InvalidArgument);
  std::int64_t d = frameDisplacement(*n);
  // Without constant bounds, or when the slot refers to an array elsewhere, the routine gets just
  // the slot address and finds the indexes on the stack. Any parsed shape then serves for its
  // offset alone.
  if (!shape.found || byRef) {
    appendSlotAddress(backend, out, d);
    return appendCall(backend, out, byRef ? ".core.__ARRAY_PTR" : ".core.__ARRAY");
  }
  d += 2;  // the word that holds the data address
  // The inline form reads the bytes at d and d + 1, hence the extra 1 in the reach test. When it
  // declines, the output is untouched and the index temporaries are still on the stack for the
  // paths below.
  if (std::llabs(d) + 1 <= 127 && appendInlineFrameElement(backend, out, shape, d)) return {};
  int mode = staticArrayMode(backend, shape.size);
  if (shape.dimensions == 1) {
    appendSlotAddress(backend, out, d);
    out.insert(out.end(), {"ex de, hl", "pop hl"});
    // BC is used for the bound because DE holds the slot address at this moment. The exchange
    // after it puts the index in DE and the slot address in HL, as appendStaticArrayCall expects.
    appendSubtractLowerBound(out, shape.lower1, "bc");
    out.push_back("ex de, hl");
    return appendStaticArrayCall(backend, out, mode, shape.size);
  }
  if (hasTwoDimensionRoutine(shape, mode)) {
    appendSlotAddress(backend, out, d);
    // The routine is entered with the slot address in BC, the first index in DE and the row length
    // in HL; the second index is still on the stack.
    out.insert(out.end(), {"push hl", "pop bc", "pop hl"});
    appendSubtractLowerBound(out, shape.lower1, "de");
    out.insert(out.end(), {"ex de, hl", formatLdHlNumberLine(shape.count2)});
    return appendCall(backend, out, twoDimensionRoutine(shape));
  }
  out.push_back("pop hl");
  appendSubtractLowerBound(out, shape.lower1, "de");
  out.insert(out.end(), {"ex de, hl", formatLdHlNumberLine(shape.count2)});
  if (auto ok = appendCall(backend, out, ".core.__FMUL16"); !ok) return ok;
  out.insert(out.end(), {"pop de", "add hl, de"});
  appendSubtractLowerBound(out, shape.lower2, "de");
  // The flat index is saved across appendSlotAddress, which overwrites HL and DE, and comes back
  // in DE.
  out.push_back("push hl");
  appendSlotAddress(backend, out, d);
  out.push_back("pop de");
  return appendStaticArrayCall(backend, out, mode, shape.size);
}

Status appendGlobalArrayAddress(BackendContext& backend, AsmLines& out, std::string_view operand) {
  bool indirect = operand.starts_with('*');
  if (indirect) operand.remove_prefix(1);
  ArrayShape shape = parseArrayShape(operand);
  if (shape.found && !indirect) {
    int mode = staticArrayMode(backend, shape.size);
    out.push_back("pop hl");
    // A refused size appends nothing, so the code below can go on with the raw index still in HL.
    if (shape.dimensions == 1 && appendScaledIndex(out, shape.size)) {
      // The data of a global array lies at a fixed label: its address, less
      // the lower bound's share, is a constant of the assembly.
      std::string base = std::string(shape.rest) + ".__DATA__";
      // The bound is taken off after scaling, since (i - lower) * size equals i * size - lower *
      // size. With lower 1 and size 5, index 3 gives 15 and the base is label - 5, so the element
      // lies at label + 10.
      if (shape.lower1 != 0) base += " - " + std::to_string(static_cast<std::uint32_t>(shape.lower1) * shape.size);
      out.insert(out.end(), {"ld de, " + base, "add hl, de"});
      return {};
    }
    appendSubtractLowerBound(out, shape.lower1, "de");
    out.push_back("ex de, hl");
    if (shape.dimensions == 1) {
      out.push_back(formatDataPointerLoad(shape.rest));
      return appendStaticArrayCall(backend, out, mode, shape.size);
    }
    // ((i1 - lower1) * count2 + i2) * size from the data label, the second
    // lower bound's share taken off the base.
    auto rows = constantProduct16(backend, shape.count2);
    AsmLines scaled;
    // Both the row product and the element scaling must be available before the output is changed;
    // otherwise the routine calls below need DE as it was just set up.
    if (rows && appendScaledIndex(scaled, shape.size)) {
      out.pop_back();  // the first index, less its lower bound, stays in HL
      appendLines(out, *rows);
      out.insert(out.end(), {"pop de", "add hl, de"});
      appendLines(out, scaled);
      std::uint32_t bias = static_cast<std::uint32_t>(shape.lower2) * shape.size;
      std::string base = std::string(shape.rest) + ".__DATA__";
      // Addresses wrap at 65536, so the share is reduced to 16 bits and a multiple of 65536 needs
      // no subtraction at all.
      if ((bias & 0xFFFF) != 0) base += " - " + std::to_string(bias & 0xFFFF);
      out.insert(out.end(), {"ld de, " + base, "add hl, de"});
      return {};
    }
    out.push_back(formatLdHlNumberLine(shape.count2));
    if (hasTwoDimensionRoutine(shape, mode)) {
      out.push_back("ld bc, " + std::string(shape.rest) + ".__DATA__.__PTR__");
      return appendCall(backend, out, twoDimensionRoutine(shape));
    }
    if (auto ok = appendCall(backend, out, ".core.__FMUL16"); !ok) return ok;
    out.insert(out.end(), {"pop de", "add hl, de"});
    appendSubtractLowerBound(out, shape.lower2, "de");
    out.push_back("ex de, hl");
    out.push_back(formatDataPointerLoad(shape.rest));
    return appendStaticArrayCall(backend, out, mode, shape.size);
  }
  std::string_view routine = ".core.__ARRAY";
  // A "%1" or "%2" prefix picks the routine for that number of dimensions. It is looked for after
  // the "*", so both marks can be combined in that order.
  if (operand.size() >= 2 && operand[0] == '%' && (operand[1] == '1' || operand[1] == '2')) {
    routine = operand[1] == '1' ? ".core.__ARRAY1" : ".core.__ARRAY2";
    operand.remove_prefix(2);
  }
  if (auto a = readIntegerOperand(operand)) {
    // The mask turns a negative address into its 16-bit form, so -1 becomes 65535.
    std::string word = std::to_string(static_cast<std::uint64_t>(*a) & 0xFFFF);
    out.push_back(indirect ? "ld hl, (" + word + ")" : "ld hl, " + word);
  } else {
    // A name with a leading underscore is loaded as a label; anything else is taken to be a
    // temporary on the stack.
    out.push_back(operand.starts_with('_') ? "ld hl, " + std::string(operand) : std::string("pop hl"));
    if (indirect) out.insert(out.end(), {"ld c, (hl)", "inc hl", "ld h, (hl)", "ld l, c"});
  }
  return appendCall(backend, out, routine);
}

namespace {

// Zero marks an unknown suffix, which paramLoad refuses. Strings and records count as 2 because
// the slot holds a word for them.
int frameValueSize(std::string_view suffix) {
  if (suffix == "i8" || suffix == "u8") return 1;
  if (suffix == "i32" || suffix == "u32" || suffix == "f16") return 4;
  if (suffix == "f") return 5;
  if (suffix == "i16" || suffix == "u16" || suffix == "str" || suffix == "record") return 2;
  return 0;
}

void appendPush(AsmLines& out, int size) {
  if (size == 1) out.push_back("push af");
  else if (size == 2) out.push_back("push hl");
  else if (size == 4) out.insert(out.end(), {"push de", "push hl"});
  else out.insert(out.end(), {"push bc", "push de", "push af"});
}

// With push false the value stays in its registers and the quad name is read with the "fpload"
// prefix instead of "pload". The string copy comes after the load, because the routine works on
// the pointer just fetched.
Result<AsmLines> paramLoad(BackendContext& backend, const Quad& quad, bool push) {
  if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
  std::string_view suffix = quadSuffix(quad, push ? "pload" : "fpload");
  int size = frameValueSize(suffix);
  if (size == 0) return fail(ErrorCode::InvalidArgument);
  AsmLines out;
  if (auto ok = appendFrameValue(backend, out, quad.operands[1], size); !ok) return fail(ok.error());
  // A string held by reference ("$") is used as it is; any other gets its own copy.
  if (suffix == "str" && !quad.operands[0].starts_with('$'))
    if (auto ok = appendCall(backend, out, ".core.__LOADSTR"); !ok) return fail(ok.error());
  if (push) appendPush(out, size);
  return out;
}

}  // namespace

Result<AsmLines> emitParamLoad(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&] { return paramLoad(backend, quad, true); });
}

Result<AsmLines> emitFastParamStringLoad(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&] { return paramLoad(backend, quad, false); });
}

// The value at the element address in HL, pushed as a temporary.
Status appendElementLoad(BackendContext& backend, AsmLines& out, std::string_view suffix) {
  if (suffix == "i8" || suffix == "u8") {
    out.insert(out.end(), {"ld a, (hl)", "push af"});
  } else if (suffix == "i16" || suffix == "u16") {
    // Both bytes are read through HL, so the word is collected in DE and exchanged at the end.
    out.insert(out.end(), {"ld e, (hl)", "inc hl", "ld d, (hl)", "ex de, hl", "push hl"});
  } else if (suffix == "i32" || suffix == "u32" || suffix == "f16") {
    if (auto ok = appendCall(backend, out, ".core.__ILOAD32"); !ok) return ok;
    out.insert(out.end(), {"push de", "push hl"});
  } else if (suffix == "f") {
    if (auto ok = appendCall(backend, out, ".core.__LOADF"); !ok) return ok;
    out.insert(out.end(), {"push bc", "push de", "push af"});
  } else if (suffix == "str") {
    if (auto ok = appendCall(backend, out, ".core.__ILOADSTR"); !ok) return ok;
    out.push_back("push hl");
  } else {
    return fail(ErrorCode::InvalidArgument);
  }
  return {};
}

Result<AsmLines> emitParamArrayLoad(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    AsmLines out;
    if (auto ok = appendFrameArrayAddress(backend, out, quad.operands[1]); !ok) return fail(ok.error());
    if (auto ok = appendElementLoad(backend, out, quadSuffix(quad, "paload")); !ok) return fail(ok.error());
    return out;
  });
}

Result<AsmLines> emitArrayLoad(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    AsmLines out;
    if (auto ok = appendGlobalArrayAddress(backend, out, quad.operands[1]); !ok) return fail(ok.error());
    if (auto ok = appendElementLoad(backend, out, quadSuffix(quad, "aload")); !ok) return fail(ok.error());
    return out;
  });
}

Result<AsmLines> emitParamArrayAddress(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    AsmLines out;
    if (auto ok = appendFrameArrayAddress(backend, out, quad.operands[1]); !ok) return fail(ok.error());
    out.push_back("push hl");
    return out;
  });
}

Result<AsmLines> emitArrayAddress(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    AsmLines out;
    if (auto ok = appendGlobalArrayAddress(backend, out, quad.operands[1]); !ok) return fail(ok.error());
    out.push_back("push hl");
    return out;
  });
}

Result<AsmLines> emitParamAddress(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 1); !ok) return fail(ok.error());
    std::string_view text = quad.operands[0];
    bool byRef = text.starts_with('*');
    if (byRef) text.remove_prefix(1);
    auto n = readIntegerOperand(text);
    if (!n || *n < -65536 || *n > 65535) return fail(ErrorCode::InvalidArgument);
    AsmLines out;
    appendSlotAddress(backend, out, frameDisplacement(*n));
    // For a by-reference operand the pointer stored in the slot is pushed in place of the slot's
    // own address; E keeps its low byte while HL is still in use.
    if (byRef) out.insert(out.end(), {"ld e, (hl)", "inc hl", "ld h, (hl)", "ld l, e"});
    out.push_back("push hl");
    return out;
  });
}

}  // namespace mvn

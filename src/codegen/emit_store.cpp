// Stores into globals and addresses, global array elements, frame slots and
// frame array elements.
#include <cmath>

#include "codegen/emit_access.h"

namespace mvn {

namespace {

// The cast to unsigned comes before the mask, so negative numbers wrap by definition of the
// language: -1 is written as 65535 and 65536 as 0.
std::string word(std::int64_t n) { return std::to_string(static_cast<std::uint64_t>(n) & 0xFFFF); }
std::string byte(std::int64_t n) { return std::to_string(static_cast<std::uint64_t>(n) & 0xFF); }
// Together with byte() this splits a word for two single-byte stores: -2 is 0xFFFE, so byte()
// gives 254 and highByte() gives 255.
std::string highByte(std::int64_t n) { return std::to_string((static_cast<std::uint64_t>(n) >> 8) & 0xFF); }

bool isLabel(std::string_view t) { return t.starts_with('_') || t.starts_with('.'); }

// Leading "*" (indirect) and "#" (immediate) taken off an operand text.
struct Prefixed {
  bool indirect = false;
  bool immediate = false;
  std::string_view rest;
};

// The order of the tests fixes the accepted spelling: "*#_x" sets both flags and leaves "_x",
// while "#*x" sets only immediate and leaves "*x". The rest is a view into the caller's text, so
// it lives no longer than that text.
Prefixed stripPrefixes(std::string_view text, bool withImmediate = true) {
  Prefixed p;
  if (text.starts_with('*')) {
    p.indirect = true;
    text.remove_prefix(1);
  }
  if (withImmediate && text.starts_with('#')) {
    p.immediate = true;
    text.remove_prefix(1);
  }
  p.rest = text;
  return p;
}

// A destination number as the lines write it: its value modulo 65536.
std::string normalised(std::string_view rest) {
  // Numbers are reduced so that, for example, "70000" becomes "4464"; labels and other text pass
  // through unchanged.
  if (auto n = readIntegerOperand(rest)) return word(*n);
  return std::string(rest);
}

// Emitted wherever an operand needs one more level of indirection after its pointer has reached
// DE.
Status loadDeDe(BackendContext& backend, AsmLines& out) { return appendCall(backend, out, ".core.__LOAD_DE_DE"); }

// ---- Global stores ---------------------------------------------------------------------

Result<AsmLines> storeString(BackendContext& backend, std::string_view dest, std::string_view value) {
  // The variable's address as an immediate, or through "*" the address it holds.
  std::string target;
  // The "*" of the destination turns into a missing "#" on the target: "_a" is passed on as "#_a",
  // the address of the variable, and "*_p" as "_p", the address held in it. A destination that
  // already starts with "#" is refused.
  if (dest.starts_with('*')) target = dest.substr(1);
  else if (dest.starts_with('#')) return fail(ErrorCode::InvalidArgument);
  else target = "#" + std::string(dest);
  auto load = loadStringOperands(backend, target, value, true);
  if (!load) return fail(load.error());
  AsmLines out = std::move(load->lines);
  // An owned value needs the STR2 routine, the same choice elementString makes for temporaries.
  // Using the wrong one would break the ownership of the string's memory.
  if (auto ok = appendCall(backend, out, load->secondOwned ? ".core.__STORE_STR2" : ".core.__STORE_STR"); !ok)
    return fail(ok.error());
  return out;
}

Result<AsmLines> storeFloat(BackendContext& backend, std::string_view dest, std::string_view value) {
  // The value's code is emitted first and the destination goes into HL afterwards, so loading the
  // value cannot overwrite the address. An error from the load is returned before the destination
  // is looked at.
  auto out = loadFloatOperand(backend, value);
  if (!out) return out;
  Prefixed d = stripPrefixes(dest);
  if (d.rest.empty()) return fail(ErrorCode::InvalidArgument);
  if (readIntegerOperand(d.rest) || isLabel(d.rest)) {
    std::string at = normalised(d.rest);
    // For example "16384" gives "ld hl, 16384", while "*_p" gives "ld hl, (_p)". HL then holds the
    // final address in both cases, so the same routine serves both.
    out->push_back(d.indirect ? "ld hl, (" + at + ")" : "ld hl, " + at);
    if (auto ok = appendCall(backend, *out, ".core.__STOREF"); !ok) return fail(ok.error());
    return out;
  }
  // A destination that is neither a number nor a label is a word on the stack. It is popped after
  // the value's code, so a temporary value pushed above it has already been taken off. An indirect
  // one is not followed here but left to the __ISTOREF routine.
  out->push_back("pop hl");
  if (auto ok = appendCall(backend, *out, d.indirect ? ".core.__ISTOREF" : ".core.__STOREF"); !ok)
    return fail(ok.error());
  return out;
}

Result<AsmLines> store32(BackendContext& backend, std::string_view dest, std::string_view value) {
  Prefixed d = stripPrefixes(dest);
  if (d.rest.empty()) return fail(ErrorCode::InvalidArgument);
  if (readIntegerOperand(d.rest) || d.immediate || isLabel(d.rest)) {
    // The last argument chooses the register for the low word. Without it the value arrives in
    // DE:HL, ready for two direct word stores; with it the low word is in BC, because HL has to
    // carry the address for __STORE32.
    auto out = loadOperand32(backend, value, std::nullopt, false, d.indirect);
    if (!out) return out;
    std::string at = normalised(d.rest);
    if (!d.indirect) {
      // The low word goes to the lower address: 0x12345678 stored at 16384 puts 0x5678 at 16384
      // and 0x1234 at 16386.
      out->push_back("ld (" + at + "), hl");
      out->push_back("ld (" + at + " + 2), de");
      return out;
    }
    out->push_back("ld hl, (" + at + ")");
    if (auto ok = appendCall(backend, *out, ".core.__STORE32"); !ok) return fail(ok.error());
    return out;
  }
  // An address from the stack is passed in HL to a routine in both the direct and the indirect
  // case, so the low word is requested in BC unconditionally.
  auto out = loadOperand32(backend, value, std::nullopt, false, true);
  if (!out) return out;
  out->push_back("pop hl");
  if (auto ok = appendCall(backend, *out, d.indirect ? ".core.__ISTORE32" : ".core.__STORE32"); !ok)
    return fail(ok.error());
  return out;
}

Result<AsmLines> storeFixed(BackendContext& backend, std::string_view dest, std::string_view value) {
  // A literal is converted while compiling and handed on as decimal integer text, so store32
  // treats it like any 32-bit constant. Values that are not literals already have the four-byte
  // layout and go through unchanged.
  if (auto v = readNumberOperand(value)) {
    auto fixed = toFixed16(*v);
    // A literal that toFixed16 cannot represent is reported as an overflow instead of being
    // truncated.
    if (!fixed) return fail(ErrorCode::Overflow);
    return store32(backend, dest, std::to_string(*fixed));
  }
  return store32(backend, dest, value);
}

Result<AsmLines> store16(BackendContext& backend, std::string_view dest, std::string_view value) {
  // The value ends up in HL, which is why the indirect and stack forms below move it to DE before
  // they use HL for the address.
  auto out = loadOperand16(backend, value);
  if (!out) return out;
  bool indirect = dest.starts_with('*');
  if (indirect) dest.remove_prefix(1);
  if (dest.empty()) return fail(ErrorCode::InvalidArgument);
  std::string at;
  // Text after "#" is used as written, without the modulo 65536 that plain numbers get. If the
  // address text stays empty, the destination is taken from the stack.
  if (dest.starts_with('#')) at = dest.substr(1);
  else if (readIntegerOperand(dest) || isLabel(dest)) at = normalised(dest);
  if (!at.empty()) {
    if (!indirect) out->push_back("ld (" + at + "), hl");
    else out->insert(out->end(), {"ex de, hl", "ld hl, (" + at + ")", "ld (hl), e", "inc hl", "ld (hl), d"});
    return out;
  }
  // The exchange must come before the pop, since the pop overwrites HL, where the value was
  // loaded.
  out->insert(out->end(), {"ex de, hl", "pop hl"});
  // A holds the low byte of the pointer while the high byte is read, because changing L earlier
  // would spoil the address being read from. A is free here, as the value is in DE.
  if (indirect) out->insert(out->end(), {"ld a, (hl)", "inc hl", "ld h, (hl)", "ld l, a"});
  out->insert(out->end(), {"ld (hl), e", "inc hl", "ld (hl), d"});
  return out;
}

Result<AsmLines> store8(BackendContext& backend, std::string_view dest, std::string_view value) {
  auto out = loadOperand8(backend, value);
  if (!out) return out;
  Prefixed d = stripPrefixes(dest);
  if (d.rest.empty()) return fail(ErrorCode::InvalidArgument);
  std::string at = normalised(d.rest);
  bool addressable = readIntegerOperand(d.rest) || isLabel(d.rest);
  // With "#" the number or label is itself the place to store to, even after "*": "*#_x" writes
  // the byte at _x, whereas "*_x" falls to the next branch and writes through the pointer held at
  // _x.
  if (addressable && d.immediate) {
    out->push_back("ld (" + at + "), a");
  } else if (addressable || d.immediate) {
    if (!d.indirect) out->push_back("ld (" + at + "), a");
    else out->insert(out->end(), {"ld hl, (" + at + ")", "ld (hl), a"});
  } else if (!d.indirect) {
    out->insert(out->end(), {"pop hl", "ld (hl), a"});
  } else {
    // The pointer is followed into DE because A carries the value and must survive. "ld (de), a"
    // is the one store through DE that the Z80 has, and it takes A.
    out->insert(out->end(), {"pop hl", "ld e, (hl)", "inc hl", "ld d, (hl)", "ld (de), a"});
  }
  return out;
}

}  // namespace

// Operand 0 is the destination and operand 1 the value; further operands are ignored. Signed and
// unsigned types share a path because a store only copies bits. An unknown suffix is an
// InvalidArgument error.
Result<AsmLines> emitStore(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 2) return fail(ErrorCode::InvalidArgument);
    std::string_view suffix = quadSuffix(quad, "store");
    std::string_view dest = quad.operands[0], value = quad.operands[1];
    if (suffix == "str") return storeString(backend, dest, value);
    if (suffix == "f") return storeFloat(backend, dest, value);
    if (suffix == "f16") return storeFixed(backend, dest, value);
    if (suffix == "i32" || suffix == "u32") return store32(backend, dest, value);
    if (suffix == "i16" || suffix == "u16") return store16(backend, dest, value);
    if (suffix == "i8" || suffix == "u8") return store8(backend, dest, value);
    return fail(ErrorCode::InvalidArgument);
  });
}

// ---- Element stores (the element's address is in HL) -------------------------------------

namespace {

// A value read through a pointer, while HL keeps the element address.
Status loadIndirectKeepingHl(BackendContext& backend, AsmLines& out, std::string_view pointer,
                             std::string_view routine) {
  // After each branch HL holds the pointer and the element address lies on top of the stack, so
  // the caller needs a single "pop hl" once the value has been read. With "#" the text itself is
  // the pointer; a label or number names the word that contains it.
  if (pointer.starts_with('#')) {
    out.insert(out.end(), {"push hl", "ld hl, " + std::string(pointer.substr(1))});
  } else if (pointer.starts_with('_') || pointer.starts_with('.')) {
    out.insert(out.end(), {"push hl", "ld hl, (" + std::string(pointer) + ")"});
  } else if (auto n = readIntegerOperand(pointer)) {
    out.insert(out.end(), {"push hl", "ld hl, (" + word(*n) + ")"});
  } else {
    out.push_back("ex (sp), hl");  // the pointer was the temporary on top
  }
  return appendCall(backend, out, routine);
}

// Brings the string pointer into DE and leaves the element address in HL for the store routine.
// Whether the value is a temporary decides which routine is called, so every branch has to leave
// that flag right.
Status elementString(BackendContext& backend, AsmLines& out, std::string_view value, bool frame) {
  Prefixed v = stripPrefixes(value);
  // A "$" marks a string that must not be treated as a temporary, even when its pointer is popped
  // from the stack below.
  bool reference = v.rest.starts_with('$');
  if (reference) v.rest.remove_prefix(1);
  bool temporary = !reference;
  if (auto n = readIntegerOperand(v.rest)) {
    if (!v.indirect && !frame) return fail(ErrorCode::InvalidArgument);
    out.push_back("ld de, (" + word(*n) + ")");
    if (!v.immediate)
      if (auto ok = loadDeDe(backend, out); !ok) return ok;
  } else if (isLabel(v.rest) || (v.immediate && !v.rest.empty())) {
    // Text that names storage belongs to a variable, so the plain __STORE_STR is used. "#_a" loads
    // the address _a, "_a" and "*#_a" load the word at _a, and "*_a" follows that word once more.
    temporary = false;
    if (v.indirect) {
      out.push_back("ld de, (" + std::string(v.rest) + ")");
      if (!v.immediate)
        if (auto ok = loadDeDe(backend, out); !ok) return ok;
    } else {
      out.push_back(v.immediate ? "ld de, " + std::string(v.rest) : "ld de, (" + std::string(v.rest) + ")");
    }
  } else {
    // The pointer is the word on top of the stack. Popping it into DE keeps the element address in
    // HL intact.
    out.push_back("pop de");
    if (v.indirect)
      if (auto ok = loadDeDe(backend, out); !ok) return ok;
  }
  return appendCall(backend, out, temporary ? ".core.__STORE_STR2" : ".core.__STORE_STR");
}

Status elementFloat(BackendContext& backend, AsmLines& out, std::string_view value, bool frame) {
  // Reading through a pointer needs HL, so both paths below save the element address on the stack
  // first.
  if (value.starts_with('*')) {
    std::string_view pointer = value.substr(1);
    auto n = readIntegerOperand(pointer);
    if (frame && n) {
      // The float stored at the address N.
      out.insert(out.end(), {"push hl", "ld hl, " + word(*n)});
      if (auto ok = appendCall(backend, out, ".core.__ILOADF"); !ok) return ok;
    } else if (auto ok = loadIndirectKeepingHl(backend, out, pointer, n ? ".core.__ILOADF" : ".core.__LOADF"); !ok) {
      return ok;
    }
    // Brings back the element address. The pop changes only HL, so the float in A, DE and BC is
    // still in place for __STOREF.
    out.push_back("pop hl");
  } else if (readNumberOperand(value) || value.starts_with('_')) {
    auto load = loadFloatOperand(backend, value);
    if (!load) return fail(load.error());
    appendLines(out, *load);
  } else {
    // A temporary, which lies on the stack in the order "push bc", "push de", "push af".
    out.insert(out.end(), {"pop af", "pop de", "pop bc"});
  }
  return appendCall(backend, out, ".core.__STOREF");
}

// The value into DE:BC for ".core.__STORE32".
Status element32(BackendContext& backend, AsmLines& out, std::string_view value, bool fixed) {
  if (value.starts_with('*')) {
    std::string_view pointer = value.substr(1);
    if (auto n = readIntegerOperand(pointer); n && !fixed) {
      out.insert(out.end(), {"push hl", "ld hl, " + word(*n)});
      if (auto ok = appendCall(backend, out, ".core.__ILOAD32"); !ok) return ok;
    } else if (auto ok = loadIndirectKeepingHl(backend, out, pointer, ".core.__ILOAD32"); !ok) {
      return ok;
    }
    // The load leaves the value in DE:HL. Its low word must move to BC before the pop, because HL
    // becomes the element address again.
    out.insert(out.end(), {"ld b, h", "ld c, l", "pop hl"});
  } else if (!fixed && readIntegerOperand(value)) {
    // The number is reduced to 32 bits and then split: -2 becomes 0xFFFFFFFE, which loads 65535
    // into DE and 65534 into BC.
    auto n = static_cast<std::uint64_t>(*readIntegerOperand(value)) & 0xFFFFFFFFu;
    out.push_back("ld de, " + std::to_string(n >> 16));
    out.push_back(formatLdBcUnsignedLine(static_cast<std::uint32_t>(n & 0xFFFF)));
  } else {
    // The final true again asks for the low word in BC, as __STORE32 expects.
    auto load = fixed ? loadFixedOperand(backend, value, std::nullopt, false, true)
                      : loadOperand32(backend, value, std::nullopt, false, true);
    if (!load) return fail(load.error());
    appendLines(out, *load);
  }
  return appendCall(backend, out, ".core.__STORE32");
}

Status element16(BackendContext& backend, AsmLines& out, std::string_view value, bool frame) {
  Prefixed v = stripPrefixes(value);
  if (auto n = readIntegerOperand(v.rest)) {
    // The two variants read "*N" differently. For a frame array DE gets N and the call fetches the
    // word at N; for a global array DE gets the word at N, and without "#" the call follows that
    // as well.
    if (frame) {
      out.push_back(formatLdDeWord(*n));
      if (v.indirect)
        if (auto ok = loadDeDe(backend, out); !ok) return ok;
    } else if (v.indirect) {
      out.push_back("ld de, (" + word(*n) + ")");
      if (!v.immediate)
        if (auto ok = loadDeDe(backend, out); !ok) return ok;
    } else {
      // A constant needs no register: 513 is 0x0201, so 1 is written first and 2 after it. The
      // early return skips the store from DE at the end.
      out.insert(out.end(), {"ld (hl), " + byte(*n), "inc hl", "ld (hl), " + highByte(*n)});
      return {};
    }
  } else if (v.rest.starts_with('_') || (v.immediate && !v.rest.empty())) {
    std::string t(v.rest);
    if (v.indirect) {
      out.push_back("ld de, (" + t + ")");
      if (!v.immediate)
        if (auto ok = loadDeDe(backend, out); !ok) return ok;
    } else {
      out.push_back(v.immediate ? "ld de, " + t : "ld de, (" + t + ")");
    }
  } else {
    // A computed value, or a pointer to it when "*" is present, was left as a word on the stack.
    out.push_back("pop de");
    if (v.indirect)
      if (auto ok = loadDeDe(backend, out); !ok) return ok;
  }
  // The element address in HL is still unchanged here, and the low byte goes first.
  out.insert(out.end(), {"ld (hl), e", "inc hl", "ld (hl), d"});
  return {};
}

// Takes no backend because every form can be written inline without a runtime call. A and DE are
// the only registers used for the value, which keeps the address in HL.
Status element8(AsmLines& out, std::string_view value, bool frame) {
  Prefixed v = stripPrefixes(value);
  std::string t(v.rest);
  if (auto n = readIntegerOperand(v.rest)) {
    if (!v.indirect) {
      out.push_back("ld (hl), " + byte(*n));
      return {};
    }
    // The frame variant reads the byte at N; the global one without "#" the byte N points to.
    if (frame || v.immediate) out.push_back("ld a, (" + word(*n) + ")");
    else out.insert(out.end(), {"ld de, (" + word(*n) + ")", "ld a, (de)"});
  } else if (v.rest.starts_with('_')) {
    // The forms are "*_x" for the byte that the pointer at _x leads to, "_x" or "*#_x" for the
    // byte at _x, and "#_x" for the label's own value.
    if (v.indirect && !v.immediate) out.insert(out.end(), {"ld de, (" + t + ")", "ld a, (de)"});
    else if (v.indirect || !v.immediate) out.push_back("ld a, (" + t + ")");
    else out.push_back("ld a, " + t);
  } else if (v.immediate && !v.rest.empty()) {
    out.push_back(v.indirect ? "ld a, (" + t + ")" : "ld a, " + t);
  } else if (v.indirect) {
    out.insert(out.end(), {"pop de", "ld a, (de)"});
  } else {
    // Bytes are pushed with "push af", so the value returns in A and the popped flags do not
    // matter.
    out.push_back("pop af");
  }
  out.push_back("ld (hl), a");
  return {};
}

}  // namespace

// Requires that the lines already in out leave the element address in HL. The frame flag selects
// how numeric operands are read, which differs between global and frame arrays. On failure out may
// already have received some lines, so callers drop it.
Status appendElementStore(BackendContext& backend, AsmLines& out, std::string_view suffix, std::string_view value,
                          bool frame) {
  if (suffix == "str") return elementString(backend, out, value, frame);
  if (suffix == "f") return elementFloat(backend, out, value, frame);
  if (suffix == "f16") return element32(backend, out, value, true);
  if (suffix == "i32" || suffix == "u32") return element32(backend, out, value, false);
  if (suffix == "i16" || suffix == "u16") return element16(backend, out, value, frame);
  if (suffix == "i8" || suffix == "u8") return element8(out, value, frame);
  return fail(ErrorCode::InvalidArgument);
}

Result<AsmLines> emitArrayStore(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 2) return fail(ErrorCode::InvalidArgument);
    AsmLines out;
    // The address code must come first, as the element store relies on HL. Both parts are
    // collected in a local list, so an error in either returns no partial code.
    if (auto ok = appendGlobalArrayAddress(backend, out, quad.operands[0]); !ok) return fail(ok.error());
    if (auto ok = appendElementStore(backend, out, quadSuffix(quad, "astore"), quad.operands[1], false); !ok)
      return fail(ok.error());
    return out;
  });
}

Result<AsmLines> emitParamArrayStore(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 2) return fail(ErrorCode::InvalidArgument);
    AsmLines out;
    if (auto ok = appendFrameArrayAddress(backend, out, quad.operands[0]); !ok) return fail(ok.error());
    // The true selects the frame reading of numeric operands; otherwise the sequence is that of
    // emitArrayStore.
    if (auto ok = appendElementStore(backend, out, quadSuffix(quad, "pastore"), quad.operands[1], true); !ok)
      return fail(ok.error());
    return out;
  });
}

// ---- Frame stores ------------------------------------------------------------------------

namespace {

struct FrameSlot {
  // When set, the slot holds the address of the variable, and the store goes through that address
  // instead of into the slot.
  bool byRef = false;
  std::int64_t offset = 0;  // from the frame register
};

// `byteSlot`: a directly stored 1- or 5-byte parameter lies one byte above
// its word, where "push af" leaves the value and where the loads read it.
Result<FrameSlot> readFrameSlot(std::string_view text, bool byteSlot) {
  FrameSlot s;
  s.byRef = text.starts_with('*');
  if (s.byRef) text.remove_prefix(1);
  auto d = readIntegerOperand(text);
  // Accepts the signed and unsigned 16-bit ranges and one value below them, -65536; text that is
  // not an integer fails as well.
  if (!d || *d < -65536 || *d > 65535) return fail(ErrorCode::InvalidArgument);
  // Negative offsets are used as they stand, others are moved past the first four bytes. So "2"
  // becomes 6 for a word and 7 for a byte or float, "*2" is 6 for each type because the slot then
  // holds a pointer, and "-3" stays -3.
  s.offset = *d < 0 ? *d : *d + (byteSlot && !s.byRef ? 5 : 4);
  return s;
}

Result<AsmLines> frameString(BackendContext& backend, FrameSlot slot, std::string_view value) {
  AsmLines out;
  bool indirect = value.starts_with('*');
  std::string_view rest = indirect ? value.substr(1) : value;
  bool temporary = false;
  if (rest.starts_with('#')) {
    out.push_back("ld de, " + std::string(rest.substr(1)));
  } else if (rest.starts_with('_')) {
    out.push_back("ld de, (" + std::string(rest) + ")");
    if (indirect)
      if (auto ok = loadDeDe(backend, out); !ok) return fail(ok.error());
  } else {
    out.push_back("pop de");
    if (indirect)
      if (auto ok = loadDeDe(backend, out); !ok) return fail(ok.error());
    // A popped string is a temporary unless its text starts with "$"; the branches above name
    // storage and leave the flag false.
    temporary = !rest.starts_with('$');
  }
  out.push_back(formatLdBcNumberLine(slot.offset));
  // Two independent choices give four routines: by-reference slots use the PISTORE names and
  // temporaries the STR2 ones. All take the string in DE and the frame offset in BC.
  std::string_view routine = temporary ? (slot.byRef ? ".core.__PISTORE_STR2" : ".core.__PSTORE_STR2")
                                       : (slot.byRef ? ".core.__PISTORE_STR" : ".core.__PSTORE_STR");
  if (auto ok = appendCall(backend, out, routine); !ok) return fail(ok.error());
  return out;
}

Result<AsmLines> frame16(BackendContext& backend, FrameSlot slot, std::string_view value) {
  auto n = readIntegerOperand(value);
  AsmLines out;
  // A constant is not loaded yet, since the direct forms below can write its two bytes as
  // immediates.
  if (!n) {
    auto load = loadOperand16(backend, value);
    if (!load) return load;
    out = std::move(*load);
  }
  const std::int64_t o = slot.offset;
  if (slot.byRef) {
    if (n) out.push_back("ld hl, " + word(*n));
    out.push_back(formatLdBcNumberLine(o));
    if (auto ok = appendCall(backend, out, ".core.__PISTORE16"); !ok) return fail(ok.error());
    return out;
  }
  // Both o and o + 1 must fit the signed 8-bit displacement of an indexed operand. Parameter 122
  // gives offset 126 and uses displacements 126 and 127; parameter 123 gives 127, whose second
  // byte would need 128, so it takes the long path.
  if (o >= -127 && o <= 126) {
    const std::string x0 = formatIndexedOperand(backend.frameRegister, o);
    const std::string x1 = formatIndexedOperand(backend.frameRegister, o + 1);
    out.push_back("ld " + x0 + ", " + (n ? byte(*n) : "l"));
    out.push_back("ld " + x1 + ", " + (n ? highByte(*n) : "h"));
    return out;
  }
  // HL is needed to compute the address, so a loaded value is moved to DE first. A constant is not
  // in a register and needs no such step.
  if (!n) out.push_back("ex de, hl");
  // The Z80 has no direct load from an index register into HL, so the frame register is copied
  // through the stack. A negative offset works because the addition wraps at 16 bits.
  out.insert(out.end(), {formatPushLine(backend.frameRegister), "pop hl", formatLdBcNumberLine(o), "add hl, bc"});
  if (n) out.insert(out.end(), {"ld (hl), " + byte(*n), "inc hl", "ld (hl), " + highByte(*n)});
  else out.insert(out.end(), {"ld (hl), e", "inc hl", "ld (hl), d"});
  return out;
}

Result<AsmLines> frame8(BackendContext& backend, FrameSlot slot, std::string_view value) {
  auto n = readIntegerOperand(value);
  AsmLines out;
  if (!n) {
    auto load = loadOperand8(backend, value);
    if (!load) return load;
    out = std::move(*load);
  }
  const std::string source = n ? byte(*n) : std::string("a");
  const std::int64_t o = slot.offset;
  // Only one byte is accessed, so the full displacement range from -128 to 127 can be used.
  if (!slot.byRef && o >= -128 && o <= 127) {
    out.push_back("ld " + formatIndexedOperand(backend.frameRegister, o) + ", " + source);
    return out;
  }
  // Here the two bytes of a pointer are read from the slot, so o + 1 has to fit as well.
  if (slot.byRef && o >= -127 && o <= 126) {
    out.push_back("ld h, " + formatIndexedOperand(backend.frameRegister, o + 1));
    out.push_back(formatLdLLine(formatIndexedOperand(backend.frameRegister, o)));
  } else {
    out.insert(out.end(), {formatPushLine(backend.frameRegister), "pop hl", formatLdDeNumberLine(o), "add hl, de"});
    // C is the scratch register for the pointer's low byte because A may hold the value to be
    // stored.
    if (slot.byRef) out.insert(out.end(), {"ld c, (hl)", "inc hl", "ld h, (hl)", "ld l, c"});
  }
  out.push_back("ld (hl), " + source);
  return out;
}

}  // namespace

Result<AsmLines> emitParamStore(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 2) return fail(ErrorCode::InvalidArgument);
    std::string_view suffix = quadSuffix(quad, "pstore");
    std::string_view value = quad.operands[1];
    auto slot = readFrameSlot(quad.operands[0], suffix == "i8" || suffix == "u8" || suffix == "f");
    if (!slot) return fail(slot.error());
    if (suffix == "str") return frameString(backend, *slot, value);
    if (suffix == "i16" || suffix == "u16") return frame16(backend, *slot, value);
    if (suffix == "i8" || suffix == "u8") return frame8(backend, *slot, value);
    // Starting from an error means that an unknown suffix, which matches neither branch below, is
    // returned as InvalidArgument.
    Result<AsmLines> out = fail(ErrorCode::InvalidArgument);
    std::string_view routine;
    if (suffix == "f") {
      out = loadFloatOperand(backend, value);
      // The offset travels in HL because a float already fills A, DE and BC. The 32-bit case below
      // uses BC instead, as its value is in DE:HL.
      if (out) out->push_back(formatLdHlNumberLine(slot->offset));
      routine = slot->byRef ? ".core.__PISTOREF" : ".core.__PSTOREF";
    } else if (suffix == "f16" || suffix == "i32" || suffix == "u32") {
      out = suffix == "f16" ? loadFixedOperand(backend, value) : loadOperand32(backend, value);
      if (out) out->push_back(formatLdBcNumberLine(slot->offset));
      routine = slot->byRef ? ".core.__PISTORE32" : ".core.__PSTORE32";
    }
    if (!out) return out;
    if (auto ok = appendCall(backend, *out, routine); !ok) return fail(ok.error());
    return out;
  });
}

}  // namespace mvn

// Operand loaders: bring the operands of a quad into the registers that the
// emitters and the runtime routines expect, popping stack temporaries.
#include <cmath>
#include <cstdlib>
#include <string>

#include "codegen/codegen.h"
#include "common/text.h"

namespace mvn {

namespace {

// Turns the text of one or two quad operands into Z80 load lines. The numeric loaders first
// classify a text by its "*" and "#" prefixes and what follows them, then choose lines by that
// kind; strings do both in one step. With two operands, the 8-bit, 16-bit and string loaders fill
// two registers, while the 32-bit, fixed-point and float loaders leave one value in registers and
// the other on the stack. Temporaries are popped by the generated lines, so the order of the lines
// must follow the order in which values were pushed. A runtime routine that cannot be requested
// ends the load with an error instead of lines.
std::string dec(std::int64_t n) { return std::to_string(n); }
// The cast to unsigned makes negatives wrap in two's complement before the mask: -1 gives "255"
// and 256 gives "0". The word helpers below wrap the same way, so wordOf(-1) is "65535".
std::string byteOf(std::int64_t n) { return std::to_string(static_cast<std::uint64_t>(n) & 0xFF); }
std::string wordOf(std::int64_t n) { return std::to_string(static_cast<std::uint64_t>(n) & 0xFFFF); }
// Bits 16 to 31 of the value: 0x00018000 gives "1" here and "32768" from wordOf.
std::string highWordOf(std::int64_t n) { return std::to_string((static_cast<std::uint64_t>(n) >> 16) & 0xFFFF); }

enum class Kind { numeric, global, temporary, expression };

// An operand split into its prefixes and its kind. `rest` is a view into the caller's text with
// the prefixes removed, and `value` has a meaning only for the numeric kind.
struct Operand {
  bool indirect = false;
  bool immediate = false;
  Kind kind = Kind::temporary;
  std::string_view rest;
  std::int64_t value = 0;
};

// Strips "*" and then "#", in that order. "*#_tab" becomes an indirect expression "_tab", "_x" a
// global, "#5" a number that still has `immediate` set, and "t3" a temporary. Text that fits
// nothing else, empty text included, counts as a temporary and will be popped; a decimal such as
// "1.5" also lands there, which classifyFixed corrects.
Operand classify(std::string_view text) {
  Operand op;
  if (!text.empty() && text[0] == '*') {
    op.indirect = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '#') {
    op.immediate = true;
    text.remove_prefix(1);
  }
  op.rest = text;
  if (auto n = readIntegerOperand(text)) {
    op.kind = Kind::numeric;
    op.value = *n;
  } else if (op.immediate) {
    // "#" before a name asks for the value of the name itself, so this test comes before the one
    // for "_": "#_x" is the address of _x, while "_x" is what is stored there.
    op.kind = Kind::expression;
  } else if (!text.empty() && text[0] == '_') {
    op.kind = Kind::global;
  } else {
    op.kind = Kind::temporary;
  }
  return op;
}

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

void dereferenceHl(AsmLines& out) {
  // A holds the low byte until the high one is read, because writing L at once would change the
  // pointer still in use. Whatever A held before is lost.
  out.insert(out.end(), {"ld a, (hl)", "inc hl", "ld h, (hl)", "ld l, a"});
}

// The "0" in front keeps the assembler from reading a value such as FFh as a name, since a
// hexadecimal number with the "h" suffix has to start with a digit. 0x84 gives "084h".
std::string hexByte(unsigned v) {
  static const char* d = "0123456789ABCDEF";
  return std::string("0") + d[(v >> 4) & 15] + d[v & 15] + "h";
}
std::string hexWord(unsigned v) {
  static const char* d = "0123456789ABCDEF";
  return std::string("0") + d[(v >> 12) & 15] + d[(v >> 8) & 15] + d[(v >> 4) & 15] + d[v & 15] + "h";
}

}  // namespace

std::optional<std::int64_t> readIntegerOperand(std::string_view text) {
  auto r = parseInteger<std::int64_t>(text);
  if (!r) return std::nullopt;
  return *r;
}

// Tries the integer reading first, then a decimal scan that must use up the whole text. ".5", "5."
// and "1.5e3" pass; ".", "1e" and "1.2.3" give none. A huge exponent such as "1e999" passes the
// scan and becomes infinity, so callers have to check the range themselves.
std::optional<double> readNumberOperand(std::string_view text) {
  if (auto n = readIntegerOperand(text)) return static_cast<double>(*n);
  if (text.empty()) return std::nullopt;
  // Decimal only: digits, one point, an exponent; no hexadecimal, inf or nan words.
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') digits = true;
    else if (c == '.' && !point) point = true;
    else break;
  }
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool expDigits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, expDigits = true;
    if (!expDigits) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
  std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

// Returns the other operand together with the constant. op1 is tried first, so "2" and "3" give
// the operand "3" with the constant 2. Which side the constant stood on is not passed on, which
// matters for operations whose operands cannot change places.
std::optional<IntConstant> pickIntConstant(std::string_view op1, std::string_view op2) {
  if (auto n = readIntegerOperand(op1)) return IntConstant{op2, *n};
  if (auto n = readIntegerOperand(op2)) return IntConstant{op1, *n};
  return std::nullopt;
}

std::optional<FloatConstant> pickFloatConstant(std::string_view op1, std::string_view op2) {
  if (auto v = readNumberOperand(op1)) return FloatConstant{op2, *v};
  if (auto v = readNumberOperand(op2)) return FloatConstant{op1, *v};
  return std::nullopt;
}

// ---- 8 bits ----------------------------------------------------------------------

namespace {

// `viaBc`: an indirect operand's pointer goes through BC so that H, loaded by
// the other operand, survives.
void load8ToA(const Operand& op, bool viaBc, AsmLines& out) {
  std::string_view r = viaBc ? "bc" : "hl";
  switch (op.kind) {
    case Kind::numeric:
      if (op.indirect) out.push_back(cat({"ld a, (", dec(op.value), ")"}));
      else if (op.value == 0) out.push_back("xor a");
      else out.push_back("ld a, " + byteOf(op.value));
      return;
    case Kind::expression:
      out.push_back(op.indirect ? cat({"ld a, (", op.rest, ")"}) : cat({"ld a, ", op.rest}));
      return;
    case Kind::global:
      if (!op.indirect) {
        out.push_back(cat({"ld a, (", op.rest, ")"}));
      } else {
        out.push_back(cat({"ld ", r, ", (", op.rest, ")"}));
        out.push_back(cat({"ld a, (", r, ")"}));
      }
      return;
    case Kind::temporary:
      if (!op.indirect) {
        out.push_back("pop af");
      } else {
        out.push_back(cat({"pop ", r}));
        out.push_back(cat({"ld a, (", r, ")"}));
      }
      return;
  }
}

// Loads through HL alone, so a value already in A survives; L is left with whatever the load put
// there.
void load8ToH(const Operand& op, AsmLines& out) {
  switch (op.kind) {
    case Kind::numeric:
      // Z80 has no direct load of H from a fixed address, so a word is read one byte early: for
      // address 100, "ld hl, (100 - 1)" puts byte 99 in L and byte 100 in H. The global case below
      // uses the same trick.
      out.push_back(op.indirect ? cat({"ld hl, (", dec(op.value), " - 1)"}) : "ld h, " + byteOf(op.value));
      return;
    case Kind::expression:
      if (op.indirect) {
        out.push_back(cat({"ld hl, ", op.rest}));
        out.push_back("ld h, (hl)");
      } else {
        out.push_back(cat({"ld h, ", op.rest}));
      }
      return;
    case Kind::global:
      if (op.indirect) {
        out.push_back(cat({"ld hl, (", op.rest, ")"}));
        out.push_back("ld h, (hl)");
      } else {
        out.push_back(cat({"ld hl, (", op.rest, " - 1)"}));
      }
      return;
    case Kind::temporary:
      // A byte temporary is pushed as AF, with A in the high half, so popping the pair into HL
      // puts the byte in H.
      out.push_back("pop hl");
      if (op.indirect) out.push_back("ld h, (hl)");
      return;
  }
}

}  // namespace

// Without b, a goes to A. With b, a goes to A and b to H, or the other way round when `reversed`.
// In both orders b is loaded first, because a temporary b lies above a on the stack.
Result<AsmLines> loadOperand8(BackendContext&, std::string_view a, std::optional<std::string_view> b, bool reversed) {
  AsmLines out;
  if (!b) {
    load8ToA(classify(a), false, out);
  } else if (!reversed) {
    load8ToH(classify(*b), out);
    load8ToA(classify(a), true, out);
  } else {
    load8ToA(classify(*b), true, out);
    load8ToH(classify(a), out);
  }
  return out;
}

// ---- 16 bits ---------------------------------------------------------------------

namespace {

// For numbers and expressions the parentheses of the load are already the one memory read that "*"
// asks for, so those cases return. Globals and temporaries first bring in a pointer and go on to
// the dereference below: "*_p" reads the word at _p, then the word it points to.
void load16(BackendContext& backend, const Operand& op, std::string_view reg, AsmLines& out, Status& status) {
  const std::string ld = cat({"ld ", reg, ", "});
  switch (op.kind) {
    case Kind::numeric:
      out.push_back(op.indirect ? cat({ld, "(", dec(op.value), ")"}) : ld + wordOf(op.value));
      return;
    case Kind::expression:
      out.push_back(op.indirect ? cat({ld, "(", op.rest, ")"}) : cat({ld, op.rest}));
      return;
    case Kind::global:
      out.push_back(cat({ld, "(", op.rest, ")"}));
      break;
    case Kind::temporary:
      out.push_back(cat({"pop ", reg}));
      break;
  }
  if (!op.indirect) return;
  if (reg == "hl") {
    dereferenceHl(out);
  } else {
    // DE has no short dereference like HL's, so a routine does it. When `reversed`, HL has been
    // filled before this call, so the load relies on the routine leaving HL alone. A failure is
    // kept in `status`, and loadOperand16 then throws the lines away.
    if (auto ok = requireRuntime(backend, ".core.__LOAD_DE_DE"); !ok) status = ok;
    out.push_back(formatCall(backend, ".core.__LOAD_DE_DE"));
  }
}

}  // namespace

// a goes to HL and b to DE, or the reverse when `reversed`; b is loaded first both times so that
// two temporaries come off the stack in the right order.
Result<AsmLines> loadOperand16(BackendContext& backend, std::string_view a, std::optional<std::string_view> b,
                               bool reversed) {
  AsmLines out;
  Status status;
  if (!b) {
    load16(backend, classify(a), "hl", out, status);
  } else if (!reversed) {
    load16(backend, classify(*b), "de", out, status);
    load16(backend, classify(a), "hl", out, status);
  } else {
    load16(backend, classify(*b), "hl", out, status);
    load16(backend, classify(a), "de", out, status);
  }
  if (!status) return fail(status.error());
  return out;
}

// ---- 32 bits and fixed point -----------------------------------------------------

namespace {

// A 32-bit operand as the shared loader sees it: for fixed-point operands
// `value` is already the 16.16 word and `address` the integer part.
struct Wide {
  Operand op;
  std::uint32_t value = 0;
  std::int64_t address = 0;
};

Wide classifyInt32(std::string_view text) {
  Wide w;
  w.op = classify(text);
  w.value = static_cast<std::uint32_t>(w.op.value);
  w.address = w.op.value;
  return w;
}

// Brings every spelling of a constant to the numeric kind: "#1.5" arrives as an expression and
// "1.5" as a temporary, since classify knows only integers. 1.5 gives the value 0x00018000 and the
// address 1. The range check also applies to a constant that is used as an address.
Result<Wide> classifyFixed(std::string_view text) {
  Wide w;
  w.op = classify(text);
  if (w.op.kind == Kind::expression) {
    if (auto v = readNumberOperand(w.op.rest)) {
      w.op.kind = Kind::numeric;
      auto fixed = toFixed16(*v);
      if (!fixed) return fail(ErrorCode::Overflow);
      w.value = *fixed;
      w.address = static_cast<std::int64_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(*v))));
    }
  } else if (w.op.kind == Kind::numeric) {
    auto fixed = toFixed16(static_cast<double>(w.op.value));
    if (!fixed) return fail(ErrorCode::Overflow);
    w.value = *fixed;
    w.address = static_cast<std::uint16_t>(w.op.value);
  } else if (w.op.kind == Kind::temporary && !w.op.rest.empty()) {
    if (auto v = readNumberOperand(w.op.rest)) {
      auto fixed = toFixed16(*v);
      if (!fixed) return fail(ErrorCode::Overflow);
      w.op.kind = Kind::numeric;
      w.value = *fixed;
      w.address = static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(*v)));
    }
  }
  return w;
}

// The address of an indirect 32-bit operand into HL.
void addressToHl(const Wide& w, AsmLines& out) {
  const Operand& op = w.op;
  switch (op.kind) {
    case Kind::numeric:
      // "*#100" puts 100 itself in HL, while "*100" puts the word stored at 100 there, so without
      // "#" the number is the place of a pointer.
      out.push_back(op.immediate ? "ld hl, " + wordOf(w.address) : "ld hl, (" + wordOf(w.address) + ")");
      return;
    case Kind::expression:
      // The parentheses only group the expression before the mask; HL receives the address itself,
      // not a word read from it.
      out.push_back(cat({"ld hl, (", op.rest, ") & 0xFFFF"}));
      return;
    case Kind::global:
      out.push_back(cat({"ld hl, (", op.rest, ")"}));
      return;
    case Kind::temporary:
      out.push_back("pop hl");
      return;
  }
}

Status callRuntime(BackendContext& backend, AsmLines& out, std::string_view label) {
  if (auto ok = requireRuntime(backend, label); !ok) return ok;
  out.push_back(formatCall(backend, label));
  return {};
}

// Leaves the high word in DE and the low word in HL, or in BC with `lowToBc`. The constant
// 0x00018000 becomes DE = 1 and low word 32768.
Status loadToRegisters32(BackendContext& backend, const Wide& w, bool lowToBc, AsmLines& out) {
  const Operand& op = w.op;
  std::string_view r = lowToBc ? "bc" : "hl";
  if (op.indirect) {
    addressToHl(w, out);
    if (auto ok = callRuntime(backend, out, ".core.__ILOAD32"); !ok) return ok;
    // The address always travels in HL and the routine returns its low word there, so BC gets it
    // by a copy afterwards.
    if (lowToBc) out.insert(out.end(), {"ld b, h", "ld c, l"});
    return {};
  }
  switch (op.kind) {
    case Kind::numeric:
      out.push_back("ld de, " + highWordOf(w.value));
      out.push_back(cat({"ld ", r, ", ", wordOf(w.value)}));
      break;
    case Kind::expression:
      // The value of the expression, also for a label's address.
      out.push_back(cat({"ld ", r, ", (", op.rest, ") & 0xFFFF"}));
      out.push_back(cat({"ld de, (", op.rest, ") >> 16"}));
      break;
    case Kind::global:
      out.push_back(cat({"ld ", r, ", (", op.rest, ")"}));
      out.push_back(cat({"ld de, (", op.rest, " + 2)"}));
      break;
    case Kind::temporary:
      // The low word is on top of the stack, so whatever pushes a 32-bit value must push the high
      // word first, as load32 does.
      out.push_back(cat({"pop ", r}));
      out.push_back("pop de");
      break;
  }
  return {};
}

// With one operand this is just the register load. With two, the one that stays on the stack has
// its low word on top; a direct temporary a needs no lines because it is there already.
Result<AsmLines> load32(BackendContext& backend, const Wide& a, const std::optional<Wide>& b, bool swap, bool lowToBc) {
  AsmLines out;
  if (!b) {
    if (auto ok = loadToRegisters32(backend, a, lowToBc, out); !ok) return fail(ok.error());
    return out;
  }
  const Operand& s = a.op;
  if (!s.indirect && s.kind == Kind::global) {
    out.push_back(cat({"ld hl, (", s.rest, " + 2)"}));
    out.push_back("push hl");
    out.push_back(cat({"ld hl, (", s.rest, ")"}));
    out.push_back("push hl");
  }
  if (auto ok = loadToRegisters32(backend, *b, lowToBc, out); !ok) return fail(ok.error());
  if (s.indirect) {
    // The alternate registers hold b while a is fetched through its pointer. The stack is shared
    // by both sets, so a pointer held in a temporary can still be popped and the result pushed
    // before the second "exx" brings b back.
    out.push_back("exx");
    addressToHl(a, out);
    if (auto ok = callRuntime(backend, out, ".core.__ILOAD32"); !ok) return fail(ok.error());
    out.insert(out.end(), {"push de", "push hl", "exx"});
  } else if (s.kind == Kind::numeric) {
    out.insert(out.end(), {"ld bc, " + highWordOf(a.value), "push bc", "ld bc, " + wordOf(a.value), "push bc"});
  } else if (s.kind == Kind::expression) {
    out.insert(out.end(), {cat({"ld bc, (", s.rest, ") >> 16"}), "push bc", cat({"ld bc, (", s.rest, ") & 0xFFFF"}),
                           "push bc"});
  }
  if (swap) {
    if (auto ok = callRuntime(backend, out, ".core.__SWAP32"); !ok) return fail(ok.error());
  }
  return out;
}

}  // namespace

Result<AsmLines> loadOperand32(BackendContext& backend, std::string_view a, std::optional<std::string_view> b,
                               bool swap, bool lowToBc) {
  std::optional<Wide> wb;
  if (b) wb = classifyInt32(*b);
  return load32(backend, classifyInt32(a), wb, swap, lowToBc);
}

Result<AsmLines> loadFixedOperand(BackendContext& backend, std::string_view a, std::optional<std::string_view> b,
                                  bool swap, bool lowToBc) {
  auto wa = classifyFixed(a);
  // Both operands are classified before any line is made, so an overflow in either is reported
  // before a runtime routine is requested.
  if (!wa) return fail(wa.error());
  std::optional<Wide> wb;
  if (b) {
    auto w = classifyFixed(*b);
    if (!w) return fail(w.error());
    wb = *w;
  }
  return load32(backend, *wa, wb, swap, lowToBc);
}

// ---- Encodings -------------------------------------------------------------------

FiveByteFloat fiveByteFloatOf(double x) {
  // Packs bytes 1 to 4 into little-endian words, so that a register pair loaded with one matches
  // the same pair loaded from memory. For -10 the bytes are 84 A0 00 00 00 in hexadecimal, and
  // mantissaHigh is 0x00A0.
  auto bytes = fiveByteFloatBytes(x);
  return {bytes[0], static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8),
          static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8)};
}

std::array<std::uint8_t, 5> fiveByteFloatBytes(double x) {
  std::array<std::uint8_t, 5> out{};
  // Zero has its own form, five zero bytes, because its mantissa has no leading 1 to leave out.
  // -0.0 compares equal and takes it too.
  if (x == 0.0) return out;
  double a = std::isfinite(x) ? std::fabs(x) : 0.0;
  int e = 0;
  if (a != 0.0) {
    a = std::frexp(a, &e);  // exact: 0.5 <= a < 1
  }
  out[0] = static_cast<std::uint8_t>((e + 128) & 0xFF);
  // The 32 bits after the binary point; the first (always 1) gives way to the sign.
  std::uint64_t bits = static_cast<std::uint64_t>(std::ldexp(a, 32));  // truncates
  // Drops the leading 1 to make room for the sign. -10 is 0.625 times 2 to the 4th: the exponent
  // byte is 132, the mantissa bits 0xA0000000 become 0x20000000, and the sign turns them into
  // 0xA0000000.
  std::uint32_t m = static_cast<std::uint32_t>(bits & 0x7FFFFFFFu);
  if (x < 0) m |= 0x80000000u;
  out[1] = static_cast<std::uint8_t>(m >> 24);
  out[2] = static_cast<std::uint8_t>(m >> 16);
  out[3] = static_cast<std::uint8_t>(m >> 8);
  out[4] = static_cast<std::uint8_t>(m);
  return out;
}

// Works on the magnitude and negates at the end, so fractions are cut toward zero: -1.5 is
// 0x00018000 negated, 0xFFFE8000. Infinity, NaN and magnitudes from 2 to the 32nd up give none;
// integer parts from 65536 up to there keep their low 16 bits, so 65537.5 gives the same word as
// 1.5.
std::optional<std::uint32_t> toFixed16(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  double a = std::fabs(v);
  if (a >= 4294967296.0) return std::nullopt;
  double ip = std::trunc(a);
  auto i = static_cast<std::uint64_t>(ip);
  auto f = static_cast<std::uint64_t>(std::trunc((a - ip) * 65536.0));
  // The fraction is below 1, so `f` is at most 65535 and the sum cannot carry into the integer
  // half.
  std::uint32_t word = static_cast<std::uint32_t>(((i & 0xFFFF) << 16) + f);
  if (v < 0) word = static_cast<std::uint32_t>(0u - word);
  return word;
}

// ---- Floats ----------------------------------------------------------------------

namespace {

struct FloatOperand {
  bool indirect = false;
  enum { number, global, temporary } kind = temporary;
  std::string_view rest;
  double value = 0;
};

FloatOperand classifyFloat(std::string_view text) {
  FloatOperand op;
  if (!text.empty() && text[0] == '*') {
    op.indirect = true;
    text.remove_prefix(1);
  }
  // Dropping "#" means "#_x" is read like "_x", as the contents of the variable, unlike in
  // classify.
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);  // no meaning for floats
  op.rest = text;
  if (auto v = readNumberOperand(text)) {
    op.kind = FloatOperand::number;
    op.value = *v;
  } else if (!text.empty() && text[0] == '_') {
    op.kind = FloatOperand::global;
  }
  return op;
}

Result<std::string> indirectNumberAddress(double v) {
  // Written as a negated range so that NaN fails it too. The limits lie just inside 64 bits, which
  // keeps the cast below defined; wordOf then keeps 16 bits, so 65636 addresses 100.
  if (!(v >= -9.2e18 && v <= 9.2e18)) return fail(ErrorCode::Overflow);
  auto n = static_cast<std::int64_t>(std::trunc(v));
  return "ld hl, (" + wordOf(n) + ")";
}

}  // namespace

// The operand bound for registers, b or else a lone a, is built in `pLines`: exponent in A, then
// DE and BC. With two operands, a is put on the stack by `sLines`.
Result<AsmLines> loadFloatOperand(BackendContext& backend, std::string_view a, std::optional<std::string_view> b) {
  AsmLines out;
  const FloatOperand p = classifyFloat(b ? *b : a);
  AsmLines pLines;
  if (p.indirect) {
    if (p.kind == FloatOperand::number) {
      auto line = indirectNumberAddress(p.value);
      if (!line) return fail(line.error());
      pLines.push_back(*line);
      if (auto ok = callRuntime(backend, pLines, ".core.__ILOADF"); !ok) return fail(ok.error());
    } else {
      pLines.push_back(p.kind == FloatOperand::global ? cat({"ld hl, (", p.rest, ")"}) : "pop hl");
      if (auto ok = callRuntime(backend, pLines, ".core.__LOADF"); !ok) return fail(ok.error());
    }
  } else if (p.kind == FloatOperand::number) {
    auto f = fiveByteFloatOf(p.value);
    pLines.push_back("ld a, " + hexByte(f.exponent));
    pLines.push_back("ld de, " + hexWord(f.mantissaHigh));
    pLines.push_back("ld bc, " + hexWord(f.mantissaLow));
  } else if (p.kind == FloatOperand::global) {
    pLines.push_back(cat({"ld a, (", p.rest, ")"}));
    pLines.push_back(cat({"ld de, (", p.rest, " + 1)"}));
    pLines.push_back(cat({"ld bc, (", p.rest, " + 3)"}));
  } else {
    // The reverse of the push order BC, DE, AF used for a below; both ends have to change
    // together.
    pLines.insert(pLines.end(), {"pop af", "pop de", "pop bc"});
  }
  if (!b) return pLines;

  const FloatOperand s = classifyFloat(a);
  AsmLines sLines;
  bool sFirst = false;
  if (s.indirect) {
    // Parks b's A, DE and BC in the alternate set while a is fetched; the matching exchanges after
    // the pushes bring them back.
    sLines.insert(sLines.end(), {"exx", "ex af, af'"});
    if (s.kind == FloatOperand::number) {
      // The same address rule as the register operand: the word stored there.
      auto line = indirectNumberAddress(s.value);
      if (!line) return fail(line.error());
      sLines.push_back(*line);
    } else {
      sLines.push_back(s.kind == FloatOperand::global ? cat({"ld hl, (", s.rest, ")"}) : "pop hl");
    }
    if (auto ok = callRuntime(backend, sLines, ".core.__ILOADF"); !ok) return fail(ok.error());
    sLines.insert(sLines.end(), {"push bc", "push de", "push af", "ex af, af'", "exx"});
  } else if (s.kind == FloatOperand::number) {
    auto bytes = fiveByteFloatBytes(s.value);
    // Pushes through HL alone, so b stays intact in A, BC and DE. The words go last bytes first,
    // and the exponent goes in H because "pop af" takes A from the high half; L is left as it is
    // and ends up in the flags.
    sLines.push_back("ld hl, " + hexWord(bytes[4] << 8 | bytes[3]));
    sLines.push_back("push hl");
    sLines.push_back("ld hl, " + hexWord(bytes[2] << 8 | bytes[1]));
    sLines.push_back("push hl");
    sLines.push_back("ld h, " + hexByte(bytes[0]));
    sLines.push_back("push hl");
  } else if (s.kind == FloatOperand::global) {
    // HL points at the last of the five bytes, offset 4.
    sLines.push_back(cat({"ld hl, ", s.rest, " + 4"}));
    if (auto ok = callRuntime(backend, sLines, ".core.__FP_PUSH_REV"); !ok) return fail(ok.error());
    // A constant b takes nothing from the stack, so its registers can be loaded after the routine
    // has run and are not exposed to it. A temporary b must be popped before a is pushed over it.
    sFirst = p.kind == FloatOperand::number && !p.indirect;
  }
  if (sFirst) {
    out = std::move(sLines);
    out.insert(out.end(), pLines.begin(), pLines.end());
  } else {
    out = std::move(pLines);
    out.insert(out.end(), sLines.begin(), sLines.end());
  }
  return out;
}

// ---- Strings ---------------------------------------------------------------------

namespace {

bool isTemporaryString(std::string_view text) { return isOwnedStringOperand(text); }

// "#lab" loads the address lab, "_s" the pointer stored in _s, and other text pops a pointer.
// There is no numeric case, so a bare number would be popped as well.
Status loadString(BackendContext& backend, std::string_view text, std::string_view reg, AsmLines& out) {
  bool indirect = !text.empty() && text[0] == '*';
  if (indirect) text.remove_prefix(1);
  if (!text.empty() && text[0] == '#') {
    text.remove_prefix(1);
    out.push_back(cat({"ld ", reg, ", ", text}));
  } else if (!text.empty() && text[0] == '_') {
    out.push_back(cat({"ld ", reg, ", (", text, ")"}));
  } else {
    out.push_back(cat({"pop ", reg}));
  }
  if (!indirect) return {};
  if (reg == "hl") {
    // C is the scratch register here, so A and DE survive but BC does not. That matters when DE
    // already holds the second string.
    out.insert(out.end(), {"ld c, (hl)", "inc hl", "ld h, (hl)", "ld l, c"});
    return {};
  }
  return callRuntime(backend, out, ".core.__LOAD_DE_DE");
}

}  // namespace

Result<StringOperandLoad> loadStringOperands(BackendContext& backend, std::string_view a,
                                             std::optional<std::string_view> b, bool noCode) {
  StringOperandLoad r;
  if (b) {
    if (auto ok = loadString(backend, *b, "de", r.lines); !ok) return fail(ok.error());
    r.secondOwned = isTemporaryString(*b);
  }
  if (auto ok = loadString(backend, a, "hl", r.lines); !ok) return fail(ok.error());
  r.firstOwned = isTemporaryString(a);
  if (!noCode) {
    // Bit 0 marks the string in HL as owned and bit 1 the one in DE, so two owned strings give 3.
    // The code is loaded last, after the loads that might use A; with `noCode` the caller still
    // gets both ownership flags in the result.
    int code = (r.firstOwned ? 1 : 0) | (r.secondOwned ? 2 : 0);
    r.lines.push_back(code == 0 ? "xor a" : "ld a, " + std::to_string(code));
  }
  return r;
}

}  // namespace mvn

// Type conversions: the value loaded as its source type, converted in
// registers (inline, or by one runtime routine) and pushed as the target type.
#include "codegen/emit_common.h"

namespace mvn {

namespace {

// Emits Z80 code that converts a value between the boolean, integer, fixed and float types.
// emitCast reads both type names from the quad, has loadAs bring the value into the registers of
// its source type, lets the castTo helper of the target rearrange them, and pushes the result. The
// helpers share one register convention: bytes in A, words in HL, 32-bit values in DE:HL, and
// fixed values with the integer part in DE and the fraction in HL.
enum class CastType { boolean, u8, i8, u16, i16, u32, i32, f16, f, str };

std::optional<CastType> castTypeOf(std::string_view s) {
  static constexpr std::pair<std::string_view, CastType> kTypes[] = {
      {"f", CastType::f},       {"u8", CastType::u8},   {"i8", CastType::i8},   {"u16", CastType::u16},
      {"u32", CastType::u32},   {"i16", CastType::i16}, {"i32", CastType::i32}, {"f16", CastType::f16},
      {"str", CastType::str},   {"bool", CastType::boolean}};
  for (auto [name, type] : kTypes)
    if (name == s) return type;
  return std::nullopt;
}

bool is8(CastType t) { return t == CastType::boolean || t == CastType::u8 || t == CastType::i8; }
bool is16(CastType t) { return t == CastType::u16 || t == CastType::i16; }
bool is32(CastType t) { return t == CastType::u32 || t == CastType::i32; }

void append(AsmLines& out, std::span<const std::string_view> lines) {
  for (auto l : lines) out.emplace_back(l);
}
void append(AsmLines& out, std::initializer_list<std::string_view> lines) {
  for (auto l : lines) out.emplace_back(l);
}

// Sign extension of H into DE.
constexpr std::string_view kExtendHIntoDe[] = {"ld a, h", "add a, a", "sbc a, a", "ld e, a", "ld d, a"};

// Leaves the result in HL. Sources of 16 and 32 bits need no code, as HL already holds their low
// word; the high word of a 32-bit value is simply dropped.
Status castTo16(AsmLines& out, BackendContext& backend, CastType from) {
  switch (from) {
    case CastType::boolean: append(out, normalizeBoolLines()); [[fallthrough]];
    case CastType::u8: append(out, {"ld l, a", "ld h, 0"}); return {};
    // Doubling A moves the sign bit into carry, and "sbc a, a" spreads it over the byte: FEh (-2)
    // gives H = FFh, so HL = FFFEh.
    case CastType::i8: append(out, {"ld l, a", "add a, a", "sbc a, a", "ld h, a"}); return {};
    // Keeping only the integer part rounds down: -1.5 is FFFE8000h, so the result is FFFEh, or -2.
    case CastType::f16: append(out, {"ex de, hl"}); return {};
    case CastType::f: return appendCall(backend, out, ".core.__FTOU32REG");
    default: return {};
  }
}

Status castTo32(AsmLines& out, BackendContext& backend, CastType from) {
  switch (from) {
    case CastType::boolean:
    case CastType::u8:
    case CastType::i8:
      if (auto ok = castTo16(out, backend, from); !ok) return ok;
      // After castTo16, H is 0 or FFh for these sources, so copying it into D and E extends signed
      // and unsigned bytes alike.
      append(out, {"ld e, h", "ld d, h"});
      return {};
    case CastType::u16: append(out, {"ld de, 0"}); return {};
    case CastType::i16: append(out, kExtendHIntoDe); return {};
    case CastType::f16:
      append(out, {"ex de, hl", "ld de, 0"});
      append(out, kExtendHIntoDe);
      return {};
    case CastType::f: return appendCall(backend, out, ".core.__FTOU32REG");
    default: return {};
  }
}

Status castToFixed(AsmLines& out, BackendContext& backend, CastType from) {
  switch (from) {
    case CastType::boolean:
    case CastType::u8:
    case CastType::i8:
      if (auto ok = castTo16(out, backend, from); !ok) return ok;
      append(out, {"ex de, hl", "ld hl, 0"});
      return {};
    case CastType::u16:
    case CastType::i16:
    case CastType::u32:
    // Only the low 16 bits fit the integer part: 70000 (11170h) becomes 1170h, or 4464.
    case CastType::i32: append(out, {"ex de, hl", "ld hl, 0"}); return {};
    case CastType::f: return appendCall(backend, out, ".core.__FTOF16REG");
    // Fixed to fixed ends here as an error, while the other helpers leave a value of their own
    // type untouched.
    default: return fail(ErrorCode::InvalidArgument);
  }
}

Status castToFloat(AsmLines& out, BackendContext& backend, CastType from) {
  switch (from) {
    case CastType::boolean: append(out, normalizeBoolLines()); return appendCall(backend, out, ".core.__U8TOFREG");
    case CastType::u8: return appendCall(backend, out, ".core.__U8TOFREG");
    case CastType::i8: return appendCall(backend, out, ".core.__I8TOFREG");
    // Words are widened to DE:HL first because they share the 32-bit routines.
    case CastType::u16: append(out, {"ld de, 0"}); return appendCall(backend, out, ".core.__U32TOFREG");
    case CastType::i16: append(out, kExtendHIntoDe); return appendCall(backend, out, ".core.__I32TOFREG");
    case CastType::u32: return appendCall(backend, out, ".core.__U32TOFREG");
    case CastType::i32: return appendCall(backend, out, ".core.__I32TOFREG");
    case CastType::f16: return appendCall(backend, out, ".core.__F16TOFREG");
    default: return {};
  }
}

Status castTo8(AsmLines& out, BackendContext& backend, CastType from) {
  switch (from) {
    case CastType::boolean: append(out, normalizeBoolLines()); return {};
    case CastType::u16:
    case CastType::i16:
    case CastType::u32:
    case CastType::i32: append(out, {"ld a, l"}); return {};
    // The integer part is in DE, so its low byte is E: 300.5 has DE = 012Ch and gives 2Ch, or 44.
    case CastType::f16: append(out, {"ld a, e"}); return {};
    case CastType::f:
      if (auto ok = appendCall(backend, out, ".core.__FTOU32REG"); !ok) return ok;
      append(out, {"ld a, l"});
      return {};
    default: return {};
  }
}

// Any type not tested for is loaded as a float, so str must be rejected before this call.
Result<AsmLines> loadAs(BackendContext& backend, CastType type, std::string_view value) {
  if (is8(type)) return loadOperand8(backend, value);
  if (is16(type)) return loadOperand16(backend, value);
  if (is32(type)) return loadOperand32(backend, value);
  if (type == CastType::f16) return loadFixedOperand(backend, value);
  return loadFloatOperand(backend, value);
}

}  // namespace

std::span<const std::string_view> normalizeBoolLines() {
  // Maps 0 to 0 and any other byte to 1. From 0, "sub 1" borrows, "sbc a, a" gives FFh and "inc a"
  // returns to 0; from 5 there is no borrow, so 0 becomes 1.
  static constexpr std::string_view kLines[] = {"sub 1", "sbc a, a", "inc a"};
  return kLines;
}

Result<AsmLines> emitCast(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 4) return fail(ErrorCode::InvalidArgument);
    auto from = castTypeOf(quad.operands[1]);
    auto to = castTypeOf(quad.operands[2]);
    if (!from || !to || *from == CastType::str || *to == CastType::str) return fail(ErrorCode::InvalidArgument);
    if (*to == CastType::boolean && *from != CastType::u8 && *from != CastType::i8)
      return fail(ErrorCode::InvalidArgument);
    auto out = loadAs(backend, *from, quad.operands[3]);
    if (!out) return out;
    // The byte is pushed as it is: a 5 stays 5 and turns into 1 only when it is later cast from
    // boolean to a number.
    if (*to == CastType::boolean) {
      out->push_back("push af");
      return out;
    }
    Status converted = is8(*to)    ? castTo8(*out, backend, *from)
                       : is16(*to) ? castTo16(*out, backend, *from)
                       : is32(*to) ? castTo32(*out, backend, *from)
                       : *to == CastType::f16 ? castToFixed(*out, backend, *from)
                                              : castToFloat(*out, backend, *from);
    if (!converted) return fail(converted.error());
    // The push order fixes the stack layout that later loads rely on: the high word or integer
    // part goes first, so HL ends on top, and a float ends with A on top.
    if (is8(*to)) append(*out, {"push af"});
    else if (is16(*to)) append(*out, {"push hl"});
    else if (*to == CastType::f) append(*out, {"push bc", "push de", "push af"});
    else append(*out, {"push de", "push hl"});
    return out;
  });
}

}  // namespace mvn

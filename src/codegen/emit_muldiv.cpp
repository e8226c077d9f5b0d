// Multiplication: constant factors of 8 and 16 bits inline (shifts and adds),
// everything else through the runtime multiply routines.
#include <bit>

#include "codegen/emit_common.h"

namespace mvn {

namespace {

// Generates assembly for multiplication, division, modulo and power. emitMul and emitDiv check the
// operand count, read the type suffix and pass the quad to a helper for that type or width. A
// helper first looks for a constant operand that allows a short inline form, such as shifts, a
// mask or a negation, and otherwise appends a call to a runtime routine; either way the result
// ends up pushed on the stack. The optimisation strategy sets two separate bounds: these limits on
// plain doublings, and shiftAddLimit on the lines of a shift-and-add product.
struct DoublingLimits {
  unsigned bits16;
  unsigned bits8;
};

// The limits are inclusive, and the callers cap them as well: mul16 takes only exponents below 8
// and mul8 only those below 5, so the speed values 8 and 7 act as 7 and 4.
Result<DoublingLimits> doublingLimits(const BackendContext& backend) {
  switch (backend.optStrategy) {
    case OptStrategy::size: return DoublingLimits{3, 3};
    case OptStrategy::speed: return DoublingLimits{8, 7};
    case OptStrategy::auto_: return DoublingLimits{5, 3};
  }
  return fail(ErrorCode::InvalidArgument);
}

// k when v is 2 to the power k, for positive v only.
std::optional<unsigned> powerOfTwo(std::int64_t v) {
  if (v <= 0 || !std::has_single_bit(static_cast<std::uint64_t>(v))) return std::nullopt;
  return static_cast<unsigned>(std::countr_zero(static_cast<std::uint64_t>(v)));
}

Result<AsmLines> mulFloat(BackendContext& backend, const Quad& quad) {
  if (auto c = pickFloatConstant(quad.operands[1], quad.operands[2]); c && c->value == 1.0) {
    auto out = loadFloatOperand(backend, c->other);
    if (out) out->insert(out->end(), {"push bc", "push de", "push af"});
    return out;
  }
  return emitFloatArithmetic(backend, quad, ".core.__MULF");
}

Result<AsmLines> mulFixed(BackendContext& backend, const Quad& quad) {
  if (auto c = pickFloatConstant(quad.operands[1], quad.operands[2])) {
    if (c->value == 1.0) {
      auto out = loadFixedOperand(backend, c->other);
      if (out) out->insert(out->end(), {"push de", "push hl"});
      return out;
    }
    if (c->value == -1.0)
      return withCall(backend, loadFixedOperand(backend, c->other), ".core.__NEG32", {"push de", "push hl"});
    if (c->value == 0.0) {
      auto out = loadFixedOperand(backend, c->other);
      // The operand was loaded only to take it off the stack if it was there. HL is cleared, and
      // DE is then filled from it one byte at a time.
      if (out) out->insert(out->end(), {"ld hl, 0", "ld e, h", "ld d, l", "push de", "push hl"});
      return out;
    }
  }
  return emitFixedArithmetic(backend, quad, ".core.__MULF16", false);
}

// x * c in HL (A for 8 bits) by doubling and adding the saved x over the bits
// of c's odd part from the top, then doubling for its power of two; when -c
// takes fewer lines, x * -c negated. Exact modulo the width, so one form serves
// signed and unsigned factors. None when the lines would pass `limit`.
std::optional<AsmLines> shiftAddProduct(std::uint32_t c, bool wide, unsigned limit) {
  std::uint32_t mask = wide ? 0xFFFF : 0xFF;
  // Reduces a negative factor too: -3 becomes 65533 for 16 bits and 253 for 8 bits.
  c &= mask;
  // The odd part of f by doubling and adding, then the power of two: whole
  // bytes move at once, and a byte keeps its low bits rotated to the top.
  auto build = [&](std::uint32_t f) {
    AsmLines lines;
    // f must not be zero: countr_zero would return 32 and the shift on the next line would be
    // undefined. The checks on c and minus further down ensure this.
    int zeros = std::countr_zero(f);
    std::uint32_t odd = f >> zeros;
    // For c = 10, zeros is 1 and odd is 5, binary 101, with top at 2. x is saved, bit 1 gives one
    // doubling (2x), bit 0 a doubling and an add (5x), and the final power of two makes 10x: six
    // lines for 16 bits.
    if (odd > 1) {
      int top = 31 - std::countl_zero(odd);
      if (wide) lines.insert(lines.end(), {"ld d, h", "ld e, l"});
      else lines.push_back("ld b, a");
      for (int bit = top - 1; bit >= 0; --bit) {
        lines.emplace_back(wide ? "add hl, hl" : "add a, a");
        if (odd & (1u << bit)) lines.emplace_back(wide ? "add hl, de" : "add a, b");
      }
    }
    // Moving L to H and clearing L multiplies by 256, which replaces eight doublings. A factor of
    // 512 has nine zeros and so takes the move and one doubling, three lines.
    if (wide && zeros >= 8) {
      lines.insert(lines.end(), {"ld h, l", "ld l, 0"});
      zeros -= 8;
    } else if (!wide && zeros >= 5) {
      // Rotating right by 8 - zeros equals rotating left by zeros, and the mask clears the bits
      // that wrapped round. For 64, zeros is 6: two rrca and an "and 192", three lines against six
      // doublings.
      lines.insert(lines.end(), static_cast<std::size_t>(8 - zeros), "rrca");
      lines.push_back("and " + std::to_string((0xFFu << zeros) & 0xFF));
      return lines;
    }
    lines.insert(lines.end(), static_cast<std::size_t>(zeros), wide ? "add hl, hl" : "add a, a");
    return lines;
  };
  // 0 would break the shift in build, and 1 needs no instructions; callers must expect no result
  // for either.
  if (c < 2) return std::nullopt;
  AsmLines direct = build(c);
  std::uint32_t minus = (mask + 1 - c) & mask;
  if (minus >= 1) {
    AsmLines negated = build(minus);
    // Computes 0 - HL a byte at a time. The load into L leaves the carry alone, so sbc a, a turns
    // the borrow from the low byte into 0 or 255 before H is subtracted.
    if (wide) negated.insert(negated.end(), {"xor a", "sub l", "ld l, a", "sbc a, a", "sub h", "ld h, a"});
    else negated.push_back("neg");
    // For 65528 the direct form takes 29 lines, while minus is 8 and three doublings plus the six
    // negation lines make 9. On a tie the direct form stays.
    if (negated.size() < direct.size()) direct = std::move(negated);
  }
  if (direct.size() > limit) return std::nullopt;
  return direct;
}

// An unlisted strategy yields 0, and since shiftAddProduct builds no empty product, that turns
// every inline form down.
unsigned shiftAddLimit(const BackendContext& backend) {
  switch (backend.optStrategy) {
    case OptStrategy::size: return 4;
    case OptStrategy::speed: return 30;
    case OptStrategy::auto_: return 12;
  }
  return 0;
}

Result<AsmLines> mul32(BackendContext& backend, const Quad& quad) {
  if (auto c = pickIntConstant(quad.operands[1], quad.operands[2])) {
    if (c->value == 0) {
      auto out = loadOperand32(backend, c->other);
      if (out) out->insert(out->end(), {"ld hl, 0", "push hl", "push hl"});
      return out;
    }
    if (c->value == 1) {
      auto out = loadOperand32(backend, c->other);
      if (out) out->insert(out->end(), {"push de", "push hl"});
      return out;
    }
    std::string factor = std::to_string(c->value);
    return withCall(backend, loadOperand32(backend, c->other, factor), ".core.__MUL32", {"push de", "push hl"});
  }
  return withCall(backend, loadOperand32(backend, quad.operands[1], quad.operands[2]), ".core.__MUL32",
                  {"push de", "push hl"});
}

Result<AsmLines> mul16(BackendContext& backend, const Quad& quad, unsigned limit) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  if (auto c = pickIntConstant(op1, op2)) {
    // A global need not be read for a zero product; a stack operand must still be taken off.
    if (c->value == 0 && c->other.starts_with('_')) return AsmLines{"ld hl, 0", "push hl"};
    auto out = loadOperand16(backend, c->other);
    if (!out) return out;
    // -1 and 65535 are the same factor modulo 65536, so both become a negation.
    if ((static_cast<std::uint64_t>(c->value) & 0xFFFF) == 65535)
      return withCall(backend, std::move(out), ".core.__NEGHL", {"push hl"});
    if (c->value == 0) {
      out->insert(out->end(), {"ld hl, 0", "push hl"});
    } else if (auto k = powerOfTwo(c->value); k && *k <= limit && *k < 8) {
      // A factor of 16 becomes four doublings. Under the size strategy it is over the limit of 3,
      // but shiftAddProduct then returns the same four lines, which just fit its own limit of 4.
      out->insert(out->end(), *k, "add hl, hl");
      out->push_back("push hl");
    } else if (auto lines = shiftAddProduct(static_cast<std::uint32_t>(c->value), true, shiftAddLimit(backend))) {
      appendLines(*out, *lines);
      out->push_back("push hl");
    } else if (c->value != 1) {
      out->push_back(formatLdDeNumberLine(c->value));
      return withCall(backend, std::move(out), ".core.__MUL16_FAST", {"push hl"});
    } else {
      out->push_back("push hl");
    }
    return out;
  }
  // A global moves to the front, which is allowed because multiplication commutes; the division
  // helpers have to pass a swap flag instead.
  if (op2.starts_with('_')) std::swap(op1, op2);
  return withCall(backend, loadOperand16(backend, op1, op2), ".core.__MUL16_FAST", {"push hl"});
}

Result<AsmLines> mul8(BackendContext& backend, const Quad& quad, unsigned limit) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  if (auto c = pickIntConstant(op1, op2)) {
    auto out = loadOperand8(backend, c->other);
    if (!out) return out;
    if (c->value == 0) {
      out->insert(out->end(), {"xor a", "push af"});
    } else if (auto k = powerOfTwo(c->value); k && *k <= limit && *k < 5) {
      out->insert(out->end(), *k, "add a, a");
      out->push_back("push af");
    } else if (auto lines = shiftAddProduct(static_cast<std::uint32_t>(c->value), false, shiftAddLimit(backend))) {
      // A factor of -1 has no case of its own: it is masked to 255, and shiftAddProduct returns
      // the single line "neg".
      appendLines(*out, *lines);
      out->push_back("push af");
    } else {
      out->push_back(formatLdHByte(c->value));
      return withCall(backend, std::move(out), ".core.__MUL8_FAST", {"push af"});
    }
    return out;
  }
  if (op2.starts_with('_')) std::swap(op1, op2);
  return withCall(backend, loadOperand8(backend, op1, op2), ".core.__MUL8_FAST", {"push af"});
}

// The and instruction takes one byte, so n has to stay below 256 in spite of the wider mask; mod16
// passes at most 127.
std::string formatAndImmediate16(std::uint64_t n) { return "and " + std::to_string(n & 0xFFFF); }
std::string formatAndImmediate(std::uint64_t n) { return "and " + std::to_string(n & 0xFF); }

bool isIntZero(std::string_view s) {
  auto v = readIntegerOperand(s);
  return v && *v == 0;
}

Result<AsmLines> divFloat(BackendContext& backend, const Quad& quad, std::string_view op) {
  if (op != "mod")
    if (auto v = readNumberOperand(quad.operands[2]); v && *v == 1.0) {
      auto out = loadFloatOperand(backend, quad.operands[1]);
      if (out) out->insert(out->end(), {"push bc", "push de", "push af"});
      return out;
    }
  // x ^ 2 is x * x: the product rounds once, the power through LN and EXP
  // twice. The routine keeps "^"'s error for a negative base.
  if (op == "pow")
    if (auto v = readNumberOperand(quad.operands[2]); v && *v == 2.0) {
      auto out = loadFloatOperand(backend, quad.operands[1]);
      if (!out) return out;
      if (auto ok = appendCall(backend, *out, ".core.__SQUAREF"); !ok) return fail(ok.error());
      out->insert(out->end(), {"push bc", "push de", "push af"});
      return out;
    }
  std::string_view routine = op == "div" ? ".core.__DIVF" : op == "mod" ? ".core.__MODF" : ".core.__POW";
  return emitFloatArithmetic(backend, quad, routine);
}

Result<AsmLines> divFixed(BackendContext& backend, const Quad& quad, bool mod) {
  std::string_view op1 = quad.operands[1];
  auto v = readNumberOperand(quad.operands[2]);
  if (v && *v == 1.0) {
    auto out = loadFixedOperand(backend, op1);
    if (!out) return out;
    if (mod) out->insert(out->end(), {"ld hl, 0", "push hl", "push hl"});
    else out->insert(out->end(), {"push de", "push hl"});
    return out;
  }
  if (!mod && v && *v == -1.0)
    return withCall(backend, loadFixedOperand(backend, op1), ".core.__NEG32", {"push de", "push hl"});
  return emitFixedArithmetic(backend, quad, mod ? ".core.__MODF16" : ".core.__DIVF16", true);
}

Result<AsmLines> div32(BackendContext& backend, const Quad& quad, bool mod, bool isSigned) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  auto v = readIntegerOperand(op2);
  if (v && *v == 1) {
    auto out = loadOperand32(backend, op1);
    if (!out) return out;
    if (mod) out->insert(out->end(), {"ld hl, 0", "push hl", "push hl"});
    else out->insert(out->end(), {"push de", "push hl"});
    return out;
  }
  // The test on isSigned matters: for u32 a divisor of -1 stands for 4294967295, and negating
  // would give the wrong quotient.
  if (v && *v == -1 && !mod && isSigned)
    return withCall(backend, loadOperand32(backend, op1), ".core.__NEG32", {"push de", "push hl"});
  // The routines take the dividend in DE:HL and the divisor on the stack.
  bool swap = !(!op1.starts_with('t') && !readIntegerOperand(op1) && op2.starts_with('t'));
  std::string_view routine = mod ? (isSigned ? ".core.__MODI32" : ".core.__MODU32")
                                 : (isSigned ? ".core.__DIVI32" : ".core.__DIVU32");
  return withCall(backend, loadOperand32(backend, op1, op2, swap), routine, {"push de", "push hl"});
}

// A signed halving rounds toward zero as the division routine does: a negative
// value is raised by one before the arithmetic shift.
Status appendSignedHalving(AsmLines& out, LabelContext& labels, TextPool& texts, std::string_view signBit,
                           std::string_view raise, std::initializer_list<std::string_view> shift) {
  auto label = newTempLabel(labels, texts);
  if (!label) return fail(label.error());
  // -3 is raised to -2 and shifted to -1, where the shift alone would give -2. A non-negative
  // value jumps over the raise.
  out.insert(out.end(), {std::string(signBit), formatJrZLine(*label), std::string(raise), formatLabelLine(*label)});
  for (auto l : shift) out.emplace_back(l);
  return {};
}

Result<AsmLines> div16(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad,
                       bool isSigned) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  std::string_view routine = isSigned ? ".core.__DIVI16" : ".core.__DIVU16";
  // Zero divided by anything becomes 0 here without calling the routine, so the divisor's value,
  // even a zero one, plays no part.
  if (isIntZero(op1)) {
    // A global divisor need not be read; a stack divisor must still be taken off.
    AsmLines out;
    if (!op2.starts_with('_')) {
      auto load = loadOperand16(backend, op2);
      if (!load) return load;
      out = std::move(*load);
    }
    out.insert(out.end(), {"ld hl, 0", "push hl"});
    return out;
  }
  if (auto c = readIntegerOperand(op2)) {
    auto out = loadOperand16(backend, op1);
    if (!out) return out;
    // Masking lets -1 and 65535 meet in one test. Only the signed form may negate; an unsigned
    // 65535, like a divisor of 0, goes on to the routine.
    auto n = static_cast<std::uint64_t>(*c) & 0xFFFF;
    if (n == 65535 && isSigned) return withCall(backend, std::move(out), ".core.__NEGHL", {"push hl"});
    if (n == 2) {
      if (!isSigned) {
        // srl h drops its low bit into the carry and rr l takes it in at the top, which joins two
        // byte shifts into one word shift.
        out->insert(out->end(), {"srl h", "rr l", "push hl"});
        return out;
      }
      if (auto ok = appendSignedHalving(*out, labels, texts, "bit 7, h", "inc hl", {"sra h", "rr l"}); !ok)
        return fail(ok.error());
      out->push_back("push hl");
      return out;
    }
    if (n == 1) {
      out->push_back("push hl");
      return out;
    }
    out->push_back(formatLdDeWord(static_cast<std::int64_t>(n)));
    return withCall(backend, std::move(out), routine, {"push hl"});
  }
  // Division does not commute, so when a global divisor is loaded first, the swap flag goes along
  // to keep dividend and divisor in their roles.
  auto load = op2.starts_with('_') ? loadOperand16(backend, op2, op1, true) : loadOperand16(backend, op1, op2);
  return withCall(backend, std::move(load), routine, {"push hl"});
}

Result<AsmLines> mod16(BackendContext& backend, const Quad& quad, bool isSigned) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  std::string_view routine = isSigned ? ".core.__MODI16" : ".core.__MODU16";
  if (auto c = readIntegerOperand(op2)) {
    auto n = static_cast<std::uint64_t>(*c) & 0xFFFF;
    if (n == 1 && op1.starts_with('_')) return AsmLines{"ld hl, 0", "push hl"};
    auto out = loadOperand16(backend, op1);
    if (!out) return out;
    if (n == 1) {
      out->insert(out->end(), {"ld hl, 0", "push hl"});
    } else if (!isSigned && n != 0 && std::has_single_bit(n) && n < 256) {
      // A mask gives a remainder that is never negative: only right for unsigned values.
      out->insert(out->end(), {"ld h, 0", "ld a, l", formatAndImmediate16(n - 1), "ld l, a", "push hl"});
    } else if (!isSigned && n != 0 && std::has_single_bit(n)) {
      // From 256 upwards the low byte survives whole and only H needs a mask. For n = 1024 the
      // mask is 1023 / 256 = 3, so 5000, or 1388 in hex, keeps 388 in hex, which is 904.
      out->insert(out->end(), {"ld a, h", formatAndImmediate16((n - 1) / 256), "ld h, a", "push hl"});
    } else {
      out->push_back(formatLdDeWord(static_cast<std::int64_t>(n)));
      return withCall(backend, std::move(out), routine, {"push hl"});
    }
    return out;
  }
  return withCall(backend, loadOperand16(backend, op1, op2), routine, {"push hl"});
}

// The 8-bit division and modulo share the forms with a variable divisor.
Result<AsmLines> divmod8Variable(BackendContext& backend, const Quad& quad, std::string_view routine) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  if (op2.starts_with('_')) {
    if (isIntZero(op1)) return AsmLines{"xor a", "push af"};
    return withCall(backend, loadOperand8(backend, op2, op1, true), routine, {"push af"});
  }
  return withCall(backend, loadOperand8(backend, op1, op2), routine, {"push af"});
}

Result<AsmLines> div8(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad,
                      bool isSigned) {
  std::string_view routine = isSigned ? ".core.__DIVI8_FAST" : ".core.__DIVU8_FAST";
  auto c = readIntegerOperand(quad.operands[2]);
  if (!c) return divmod8Variable(backend, quad, routine);
  auto out = loadOperand8(backend, quad.operands[1]);
  if (!out) return out;
  auto b = static_cast<std::uint64_t>(*c) & 0xFF;
  if (b == 2 && isSigned) {
    if (auto ok = appendSignedHalving(*out, labels, texts, "bit 7, a", "inc a", {"sra a"}); !ok)
      return fail(ok.error());
    out->push_back("push af");
  } else if (b == 2) {
    out->insert(out->end(), {"srl a", "push af"});
  } else if (b == 1) {
    out->push_back("push af");
  } else {
    out->push_back(formatLdHByte(static_cast<std::int64_t>(b)));
    return withCall(backend, std::move(out), routine, {"push af"});
  }
  return out;
}

Result<AsmLines> mod8(BackendContext& backend, const Quad& quad, bool isSigned) {
  std::string_view op1 = quad.operands[1];
  std::string_view routine = isSigned ? ".core.__MODI8_FAST" : ".core.__MODU8_FAST";
  auto c = readIntegerOperand(quad.operands[2]);
  if (!c) return divmod8Variable(backend, quad, routine);
  auto b = static_cast<std::uint64_t>(*c) & 0xFF;
  if (b == 1 && op1.starts_with('_')) return AsmLines{"xor a", "push af"};
  auto out = loadOperand8(backend, op1);
  if (!out) return out;
  if (b == 1) {
    out->insert(out->end(), {"xor a", "push af"});
  } else if (!isSigned && b != 0 && std::has_single_bit(b)) {
    // A mask gives a remainder that is never negative: only right for unsigned values.
    out->insert(out->end(), {formatAndImmediate(b - 1), "push af"});
  } else {
    out->push_back(formatLdHByte(static_cast<std::int64_t>(b)));
    return withCall(backend, std::move(out), routine, {"push af"});
  }
  return out;
}

}  // namespace

// An empty list means the product is x itself; no value means the factor is 0 modulo 65536 or the
// lines pass the limit, so callers must tell the two apart. The lines take x in HL and leave the
// product there, and may overwrite DE and A.
std::optional<AsmLines> constantProduct16(const BackendContext& backend, std::uint32_t c) {
  if ((c & 0xFFFF) == 1) return AsmLines{};
  return shiftAddProduct(c, true, shiftAddLimit(backend));
}

Result<AsmLines> emitFixedArithmetic(BackendContext& backend, const Quad& quad, std::string_view routine,
                                     bool swapAllowed) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  // A swap is asked for only when the second operand is a temporary and the first is neither a
  // temporary nor a literal. Multiplication passes false and never swaps.
  bool swap = swapAllowed && !readNumberOperand(op1) && !op1.starts_with('t') && op2.starts_with('t');
  return withCall(backend, loadFixedOperand(backend, op1, op2, swap), routine, {"push de", "push hl"});
}

Result<AsmLines> emitMul(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 3) return fail(ErrorCode::InvalidArgument);
    // Looked up before the type is known, so an unlisted strategy makes every multiplication fail,
    // not just those of 8 and 16 bits.
    auto limits = doublingLimits(backend);
    if (!limits) return fail(limits.error());
    std::string_view s = quadSuffix(quad, "mul");
    if (s == "f") return mulFloat(backend, quad);
    if (s == "f16") return mulFixed(backend, quad);
    if (s == "i32" || s == "u32") return mul32(backend, quad);
    if (s == "i16" || s == "u16") return mul16(backend, quad, limits->bits16);
    if (s == "i8" || s == "u8") return mul8(backend, quad, limits->bits8);
    return fail(ErrorCode::InvalidArgument);
  });
}

}  // namespace mvn

namespace mvn {

Result<AsmLines> emitDiv(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 3) return fail(ErrorCode::InvalidArgument);
    // The first three letters pick the operation: "divi16" gives "div" with suffix "i16", and the
    // leading i of the suffix marks it signed.
    std::string_view op = quad.name.substr(0, 3);
    std::string_view s = quadSuffix(quad, op);
    bool isSigned = !s.empty() && s[0] == 'i';
    if (s == "f") return divFloat(backend, quad, op);
    // Power exists only for floats, and this test keeps it from being taken for a division by the
    // branches below, which ask only about mod.
    if (op == "pow") return fail(ErrorCode::InvalidArgument);
    if (s == "f16") return divFixed(backend, quad, op == "mod");
    if (s == "i32" || s == "u32") return div32(backend, quad, op == "mod", isSigned);
    if (s == "i16" || s == "u16") return op == "mod" ? mod16(backend, quad, isSigned) : div16(backend, labels, texts, quad, isSigned);
    if (s == "i8" || s == "u8") return op == "mod" ? mod8(backend, quad, isSigned) : div8(backend, labels, texts, quad, isSigned);
    return fail(ErrorCode::InvalidArgument);
  });
}

}  // namespace mvn

// Multiplication: constant factors of 0, 1, -1 and small powers of two inline,
// everything else through the runtime multiply routines.
#include <bit>

#include "codegen/emit_common.h"

namespace mvn {

namespace {

bool startsWith(std::string_view s, char c) { return !s.empty() && s[0] == c; }

Result<AsmLines> withCall(BackendContext& backend, Result<AsmLines> out, std::string_view routine,
                          std::initializer_list<std::string_view> tail) {
  if (!out) return out;
  if (auto ok = appendCall(backend, *out, routine); !ok) return fail(ok.error());
  for (auto l : tail) out->emplace_back(l);
  return out;
}

struct DoublingLimits {
  unsigned bits16;
  unsigned bits8;
};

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
      if (out) out->insert(out->end(), {"ld hl, 0", "ld e, h", "ld d, l", "push de", "push hl"});
      return out;
    }
  }
  return emitFixedArithmetic(backend, quad, ".core.__MULF16", false);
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
    if (c->value == 0 && startsWith(c->other, '_')) return AsmLines{"ld hl, 0", "push hl"};
    auto out = loadOperand16(backend, c->other);
    if (!out) return out;
    if (c->value == 65535) return withCall(backend, std::move(out), ".core.__NEGHL", {"push hl"});
    if (c->value == 0) {
      out->insert(out->end(), {"ld hl, 0", "push hl"});
    } else if (auto k = powerOfTwo(c->value); k && *k <= limit) {
      out->insert(out->end(), *k, "add hl, hl");
      out->push_back("push hl");
    } else if (c->value != 1) {
      out->push_back(formatLdDeNumberLine(c->value));
      return withCall(backend, std::move(out), ".core.__MUL16_FAST", {"push hl"});
    } else {
      out->push_back("push hl");
    }
    return out;
  }
  if (startsWith(op2, '_')) std::swap(op1, op2);
  return withCall(backend, loadOperand16(backend, op1, op2), ".core.__MUL16_FAST", {"push hl"});
}

Result<AsmLines> mul8(BackendContext& backend, const Quad& quad, unsigned limit) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  if (auto c = pickIntConstant(op1, op2)) {
    auto out = loadOperand8(backend, c->other);
    if (!out) return out;
    if (c->value == 0) {
      out->insert(out->end(), {"xor a", "push af"});
    } else if (auto k = powerOfTwo(c->value); k && *k <= limit) {
      out->insert(out->end(), *k, "add a, a");
      out->push_back("push af");
    } else {
      out->push_back(formatLdHByte(c->value));
      return withCall(backend, std::move(out), ".core.__MUL8_FAST", {"push af"});
    }
    return out;
  }
  if (startsWith(op2, '_')) std::swap(op1, op2);
  return withCall(backend, loadOperand8(backend, op1, op2), ".core.__MUL8_FAST", {"push af"});
}

}  // namespace

Result<AsmLines> emitFixedArithmetic(BackendContext& backend, const Quad& quad, std::string_view routine,
                                     bool swapAllowed) {
  std::string_view op1 = quad.operands[1], op2 = quad.operands[2];
  bool swap = swapAllowed && !readNumberOperand(op1) && !startsWith(op1, 't') && startsWith(op2, 't');
  return withCall(backend, loadFixedOperand(backend, op1, op2, swap), routine, {"push de", "push hl"});
}

Result<AsmLines> emitMul(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 3) return fail(ErrorCode::InvalidArgument);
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

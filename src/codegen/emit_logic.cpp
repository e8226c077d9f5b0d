// Logical not, and, or, xor on truth values, and arithmetic negation and
// absolute value.
#include "codegen/emit_common.h"

namespace mvn {

namespace {

// Generates assembly for not, and, or, xor, negation and absolute value, with the result pushed on
// the stack. The emit functions at the end go through logicEmitter, which checks the operand
// count, finds the type suffix and hands the quad to one body per operation. Each body picks the
// loader by width and then adds either a runtime call or a few inline instructions. A truth value
// is a byte in A where zero is false and anything else is true, so results are not normalised to
// 1.
Result<AsmLines> emit32UnaryCall(BackendContext& backend, const Quad& quad, std::string_view routine) {
  return withCall(backend, loadOperand32(backend, quad.operands[1]), routine, {"push de", "push hl"});
}

Result<AsmLines> notQuad(BackendContext& backend, const Quad& quad, std::string_view s) {
  std::string_view v = quad.operands[1];
  if (s == "f") return withCall(backend, loadFloatOperand(backend, v), ".core.__NOTF", {"push af"});
  if (s == "i32" || s == "u32") return withCall(backend, loadOperand32(backend, v), ".core.__NOT32", {"push af"});
  // H or L is zero only when the whole word is. sub 1 then borrows only from zero, and sbc a, a
  // spreads that borrow over A: 0 gives 255, while 300 (bytes 1 and 44, or-ed to 45) gives 0.
  if (s == "i16" || s == "u16")
    return withTail(loadOperand16(backend, v), {"ld a, h", "or l", "sub 1", "sbc a, a", "push af"});
  if (s == "i8" || s == "u8") return withTail(loadOperand8(backend, v), {"sub 1", "sbc a, a", "push af"});
  return fail(ErrorCode::InvalidArgument);
}

// A constant operand settles half of the operation: xor with a non-zero constant is the same as
// not on the other operand, and xor with zero is just the other operand's truth value. The 32-bit
// and float forms skip this and call their routine.
Result<AsmLines> xorQuad(BackendContext& backend, const Quad& quad, std::string_view s) {
  std::string_view a = quad.operands[1], b = quad.operands[2];
  if (s == "f") return emitFloatBinaryCall(backend, quad, ".core.__XORF");
  if (s == "i32" || s == "u32") return emit32BinaryCall(backend, quad, ".core.__XOR32", false);
  auto c = pickIntConstant(a, b);
  if (s == "i16" || s == "u16") {
    if (!c) return withCall(backend, loadOperand16(backend, a, b), ".core.__XOR16", {"push af"});
    if (c->value != 0)
      return withTail(loadOperand16(backend, c->other), {"ld a, h", "or l", "sub 1", "sbc a, a", "push af"});
    return withTail(loadOperand16(backend, c->other), {"ld a, h", "or l", "push af"});
  }
  if (s == "i8" || s == "u8") {
    if (!c) return withCall(backend, loadOperand8(backend, a, b), ".core.__XOR8", {"push af"});
    if (c->value != 0) return withTail(loadOperand8(backend, c->other), {"sub 1", "sbc a, a", "push af"});
    return withTail(loadOperand8(backend, c->other), {"push af"});
  }
  return fail(ErrorCode::InvalidArgument);
}

Result<AsmLines> orQuad(BackendContext& backend, const Quad& quad, std::string_view s) {
  std::string_view a = quad.operands[1], b = quad.operands[2];
  if (s == "f") return emitFloatBinaryCall(backend, quad, ".core.__ORF");
  if (s == "i32" || s == "u32") return emit32BinaryCall(backend, quad, ".core.__OR32", false);
  auto c = pickIntConstant(a, b);
  if (s == "i16" || s == "u16") {
    // The words are in HL and DE; or-ing all four bytes into A gives zero only when both are zero.
    // For 256 and 0 the bytes 1, 0, 0, 0 give 1, which is true.
    if (!c) return withTail(loadOperand16(backend, a, b), {"ld a, h", "or l", "or d", "or e", "push af"});
    // The answer is known to be true, yet the other operand is still loaded so that one waiting on
    // the stack gets taken off.
    if (c->value != 0) return withTail(loadOperand16(backend, c->other), {"ld a, 0FFh", "push af"});
    return withTail(loadOperand16(backend, c->other), {"ld a, h", "or l", "push af"});
  }
  if (s == "i8" || s == "u8") {
    if (!c) return withTail(loadOperand8(backend, a, b), {"or h", "push af"});
    if (c->value != 0) return withTail(loadOperand8(backend, c->other), {"ld a, 1", "push af"});
    return withTail(loadOperand8(backend, c->other), {"push af"});
  }
  return fail(ErrorCode::InvalidArgument);
}

Result<AsmLines> andQuad(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad,
                         std::string_view s) {
  std::string_view a = quad.operands[1], b = quad.operands[2];
  if (s == "f") return emitFloatBinaryCall(backend, quad, ".core.__ANDF");
  auto c = pickIntConstant(a, b);
  if (s == "i32" || s == "u32") {
    if (c && c->value == 0) {
      // Only a temporary needs taking off the stack; the result is false anyway.
      Result<AsmLines> out = isTemp(c->other) ? loadOperand32(backend, c->other) : Result<AsmLines>(AsmLines{});
      return withTail(std::move(out), {"xor a", "push af"});
    }
    return emit32BinaryCall(backend, quad, ".core.__AND32", true);
  }
  if (s == "i16" || s == "u16") {
    if (!c) return withCall(backend, loadOperand16(backend, a, b), ".core.__AND16", {"push af"});
    if (c->value == 0) return withTail(loadOperand16(backend, c->other), {"xor a", "push af"});
    return withTail(loadOperand16(backend, c->other), {"ld a, h", "or l", "push af"});
  }
  if (s == "i8" || s == "u8") {
    if (c && c->value == 0) return withTail(loadOperand8(backend, c->other), {"xor a", "push af"});
    if (c) return withTail(loadOperand8(backend, c->other), {"push af"});
    auto out = loadOperand8(backend, a, b);
    if (!out) return out;
    auto label = newTempLabel(labels, texts);
    if (!label) return fail(label.error());
    // With one operand in A and the other in H, a zero A is already the false result and the jump
    // keeps it; otherwise H decides. For 4 and 2 the result is 2, true, where a bitwise and would
    // give 0.
    out->insert(out->end(), {"or a", formatJrZLine(*label), "ld a, h", formatLabelLine(*label), "push af"});
    return out;
  }
  return fail(ErrorCode::InvalidArgument);
}

Result<AsmLines> negQuad(BackendContext& backend, const Quad& quad, std::string_view s) {
  std::string_view v = quad.operands[1];
  if (s == "f")
    return withCall(backend, loadFloatOperand(backend, v), ".core.__NEGF", {"push bc", "push de", "push af"});
  if (s == "i32" || s == "u32") return emit32UnaryCall(backend, quad, ".core.__NEG32");
  if (s == "i16" || s == "u16") return withCall(backend, loadOperand16(backend, v), ".core.__NEGHL", {"push hl"});
  if (s == "i8" || s == "u8") return withTail(loadOperand8(backend, v), {"neg", "push af"});
  return fail(ErrorCode::InvalidArgument);
}

// Only signed suffixes have an integer form here; an unsigned one ends in InvalidArgument.
Result<AsmLines> absQuad(BackendContext& backend, const Quad& quad, std::string_view s) {
  std::string_view v = quad.operands[1];
  // Clearing bit 7 of E, the sign bit, is all a float needs, so no routine is called.
  if (s == "f") return withTail(loadFloatOperand(backend, v), {"res 7, e", "push bc", "push de", "push af"});
  if (s == "i32") return emit32UnaryCall(backend, quad, ".core.__ABS32");
  if (s == "i16") return withCall(backend, loadOperand16(backend, v), ".core.__ABS16", {"push hl"});
  if (s == "i8") return withCall(backend, loadOperand8(backend, v), ".core.__ABS8", {"push af"});
  return fail(ErrorCode::InvalidArgument);
}

// The f16 forms run the 32-bit integer bodies on the quad with 16.16 literals.
template <class Body>
Result<AsmLines> logicEmitter(const Quad& quad, std::string_view base, std::size_t operands, Body&& body) {
  return guardResult([&]() -> Result<AsmLines> {
    // The count includes the result at index 0: two operands for the unary forms, three for the
    // binary ones. The bodies index operands 1 and 2 without a check of their own, so this must
    // come first.
    if (auto ok = needOperands(quad, operands); !ok) return fail(ok.error());
    std::string_view s = quadSuffix(quad, base);
    // A 16.16 number is zero exactly when all its 32 bits are, and it negates like an integer, so
    // the integer code serves. The suffix has to be the signed i32 because absQuad refuses u32.
    if (s == "f16") return withFixedQuad(quad, [&](const Quad& q) { return body(q, "i32"); });
    return body(quad, s);
  });
}

}  // namespace

Result<AsmLines> emitNot(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return logicEmitter(quad, "not", 2, [&](const Quad& q, std::string_view s) { return notQuad(backend, q, s); });
}

Result<AsmLines> emitXor(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return logicEmitter(quad, "xor", 3, [&](const Quad& q, std::string_view s) { return xorQuad(backend, q, s); });
}

Result<AsmLines> emitOr(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return logicEmitter(quad, "or", 3, [&](const Quad& q, std::string_view s) { return orQuad(backend, q, s); });
}

Result<AsmLines> emitAnd(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return logicEmitter(quad, "and", 3,
                      [&](const Quad& q, std::string_view s) { return andQuad(backend, labels, texts, q, s); });
}

Result<AsmLines> emitNeg(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return logicEmitter(quad, "neg", 2, [&](const Quad& q, std::string_view s) { return negQuad(backend, q, s); });
}

Result<AsmLines> emitAbs(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return logicEmitter(quad, "abs", 2, [&](const Quad& q, std::string_view s) { return absQuad(backend, q, s); });
}

}  // namespace mvn

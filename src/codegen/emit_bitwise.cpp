// Bitwise complement, XOR, OR and AND of every integer width, and the block
// clear and copy.
#include "codegen/emit_common.h"

namespace mvn {

namespace {

// Turns bitwise quads and block clear or copy quads into Z80 assembly lines. emitBitwise takes the
// operator and the width from the quad name and hands two-operand work to one helper per width,
// which loads the operands into registers, combines them inline or through a runtime routine, and
// pushes the result. The block emitters instead put the byte count in BC and the addresses in HL
// and DE for ldir, and push nothing.
enum class BitOp { bxor, bor, band };

// The three operations are commutative, so a constant may stand on either side and it does not
// matter which operand lands in A and which in H.
Result<AsmLines> binary8(BackendContext& backend, const Quad& quad, BitOp op) {
  std::string_view a = quad.operands[1], b = quad.operands[2];
  if (auto c = pickIntConstant(a, b); c && (c->value == 0 || c->value == 255)) {
    bool ones = c->value == 255;
    auto load = loadOperand8(backend, c->other);
    switch (op) {
      case BitOp::bxor: return ones ? withTail(std::move(load), {"cpl", "push af"}) : withTail(std::move(load), {"push af"});
      case BitOp::bor:
        // OR with 255 gives 255 whatever was loaded, yet the load stays, because an operand
        // waiting on the stack still has to be popped. AND with 0 below keeps its load likewise.
        return ones ? withTail(std::move(load), {"ld a, 0FFh", "push af"}) : withTail(std::move(load), {"push af"});
      case BitOp::band:
        return ones ? withTail(std::move(load), {"push af"}) : withTail(std::move(load), {"xor a", "push af"});
    }
  }
  std::string_view step = op == BitOp::bxor ? "xor h" : op == BitOp::bor ? "or h" : "and h";
  return withTail(loadOperand8(backend, a, b), {step, "push af"});
}

Result<AsmLines> binary16(BackendContext& backend, const Quad& quad, BitOp op) {
  std::string_view a = quad.operands[1], b = quad.operands[2];
  std::string_view routine =
      op == BitOp::bxor ? ".core.__BXOR16" : op == BitOp::bor ? ".core.__BOR16" : ".core.__BAND16";
  auto c = pickIntConstant(a, b);
  if (!c) return withCall(backend, loadOperand16(backend, a, b), routine, {"push hl"});
  // XOR with 65535 matches none of the returns in this block and goes on to the routine call, with
  // the constant as second operand.
  if (c->value == 0 || c->value == 65535) {
    bool ones = c->value == 65535;
    auto load = loadOperand16(backend, c->other);
    if (op == BitOp::bxor && !ones) return withTail(std::move(load), {"push hl"});
    if (op == BitOp::bor) return ones ? withTail(std::move(load), {"ld hl, 0FFFFh", "push hl"})
                                      : withTail(std::move(load), {"push hl"});
    if (op == BitOp::band) return ones ? withTail(std::move(load), {"push hl"})
                                       : withTail(std::move(load), {"ld hl, 0", "push hl"});
  }
  std::string constant = std::to_string(c->value);
  return withCall(backend, loadOperand16(backend, c->other, constant), routine, {"push hl"});
}

// Constants get no shortcut at this width. DE holds the high word and is pushed first, which
// leaves the low word on top of the stack.
Result<AsmLines> binary32(BackendContext& backend, const Quad& quad, BitOp op) {
  std::string_view routine =
      op == BitOp::bxor ? ".core.__BXOR32" : op == BitOp::bor ? ".core.__BOR32" : ".core.__BAND32";
  return withCall(backend, loadOperand32(backend, quad.operands[1], quad.operands[2]), routine,
                  {"push de", "push hl"});
}

}  // namespace

Result<AsmLines> emitBitwise(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    bool isNot = quad.name.starts_with("bnot");
    if (quad.operands.size() < (isNot ? 2u : 3u)) return fail(ErrorCode::InvalidArgument);
    // "bor" is the one three-letter base: four letters of "boru8" would give "boru" and spoil the
    // suffix.
    std::string_view base = quad.name.starts_with("bor") ? quad.name.substr(0, 3) : quad.name.substr(0, 4);
    std::string_view s = quadSuffix(quad, base);
    bool w8 = s == "i8" || s == "u8", w16 = s == "i16" || s == "u16", w32 = s == "i32" || s == "u32";
    if (!w8 && !w16 && !w32) return fail(ErrorCode::InvalidArgument);
    if (isNot) {
      std::string_view v = quad.operands[1];
      if (w8) return withTail(loadOperand8(backend, v), {"cpl", "push af"});
      if (w16) return withCall(backend, loadOperand16(backend, v), ".core.__BNOT16", {"push hl"});
      return withCall(backend, loadOperand32(backend, v), ".core.__BNOT32", {"push de", "push hl"});
    }
    BitOp op = base == "bxor" ? BitOp::bxor : base == "bor" ? BitOp::bor : BitOp::band;
    if (w8) return binary8(backend, quad, op);
    if (w16) return binary16(backend, quad, op);
    return binary32(backend, quad, op);
  });
}

// A count of 0 clears or copies nothing: a zero BC would make ldir run 65536 times.
Result<AsmLines> emitMemzero(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 2) return fail(ErrorCode::InvalidArgument);
    // The count passes through HL into BC before the address is loaded, since the address needs HL
    // as well. The second load must therefore leave BC alone.
    auto out = loadOperand16(backend, quad.operands[1]);
    if (!out) return out;
    out->insert(out->end(), {"ld b, h", "ld c, l"});
    auto address = loadOperand16(backend, quad.operands[0]);
    if (!address) return address;
    appendLines(*out, *address);
    auto label = newTempLabel(labels, texts);
    if (!label) return fail(label.error());
    std::string skip = formatJrZLine(*label);
    // The first byte is cleared by hand and ldir then copies it upward. For 3 bytes at 8000h, BC
    // drops to 2 and DE is 8001h, so 8000h goes to 8001h and 8001h to 8002h. A count of 1 leaves
    // BC at 0, which the second test catches; dec bc sets no flags, hence the "or c".
    out->insert(out->end(), {"ld a, b", "or c", skip, "ld (hl), 0", "dec bc", "ld a, b", "or c", skip, "ld d, h",
                             "ld e, l", "inc de", "ldir", formatLabelLine(*label)});
    return out;
  });
}

Result<AsmLines> emitMemcopy(BackendContext& backend, LabelContext& labels, TextPool& texts, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 3) return fail(ErrorCode::InvalidArgument);
    auto out = loadOperand16(backend, quad.operands[2]);
    if (!out) return out;
    out->insert(out->end(), {"ld b, h", "ld c, l"});
    // The reversed load puts operand 1, the source, in HL and operand 0, the destination, in DE,
    // as ldir expects.
    auto both = loadOperand16(backend, quad.operands[0], quad.operands[1], true);
    if (!both) return both;
    appendLines(*out, *both);
    auto label = newTempLabel(labels, texts);
    if (!label) return fail(label.error());
    out->insert(out->end(), {"ld a, b", "or c", formatJrZLine(*label), "ldir", formatLabelLine(*label)});
    return out;
  });
}

}  // namespace mvn

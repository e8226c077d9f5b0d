// Record blocks: a global's and a local's block at start-up, and a new block
// for a record value inside an expression.
#include "codegen/emit_common.h"

namespace mvn {

// Generates the calls that allocate record blocks. All three functions load BC from operand 1
// before the call and differ in where the block goes: a global stores the returned HL at the
// address in operand 0, a local hands the routine its offset, and an expression pushes HL as a new
// temporary.
Result<AsmLines> emitRecordInit(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    AsmLines out{formatLdBcLine(quad.operands[1])};
    if (auto ok = appendCall(backend, out, ".core.__COW_CALLOC"); !ok) return fail(ok.error());
    out.push_back(formatStoreHlLine(quad.operands[0]));
    return out;
  });
}

Result<AsmLines> emitLocalRecordInit(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    auto offset = readIntegerOperand(quad.operands[0]);
    if (!offset) return fail(ErrorCode::InvalidArgument);
    // HL gets the offset negated, so 4 becomes -4. The negation is done here, which is why operand
    // 0 must be an integer literal.
    AsmLines out{formatLdHlNumberLine(-*offset), formatLdBcLine(quad.operands[1])};
    if (auto ok = appendCall(backend, out, ".core.__ALLOC_LOCAL_RECORD"); !ok) return fail(ok.error());
    return out;
  });
}

Result<AsmLines> emitCowCalloc(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    AsmLines out{formatLdBcLine(quad.operands[1])};
    if (auto ok = appendCall(backend, out, ".core.__COW_CALLOC"); !ok) return fail(ok.error());
    out.push_back("push hl");
    return out;
  });
}

}  // namespace mvn

// Record blocks: a global's and a local's block at start-up, a new block for a
// record value inside an expression, and a record parameter's block address.
#include "codegen/emit_common.h"

namespace mvn {

namespace {

Status needOperands(const Quad& quad, std::size_t n) {
  if (quad.operands.size() < n) return fail(ErrorCode::InvalidArgument);
  return {};
}

}  // namespace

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

// A record variable in the frame holds its block's address: a 2-byte slot,
// read through the pointer the slot holds for the "*" form.
Result<AsmLines> emitParamRecordLoad(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (auto ok = needOperands(quad, 2); !ok) return fail(ok.error());
    std::string_view text = quad.operands[1];
    bool indirect = text.starts_with('*');
    if (indirect) text.remove_prefix(1);
    auto n = readIntegerOperand(text);
    if (!n) return fail(ErrorCode::InvalidArgument);
    std::int64_t d = *n < 0 ? *n : *n + 4;
    AsmLines out;
    std::string_view ix = backend.frameRegister;
    bool far = (d < 0 ? -d : d) + 2 > 127;
    if (far) {
      out.insert(out.end(), {formatPushLine(ix), formatLdDeNumberLine(d), "add " + std::string(ix) + ", de"});
      d = 0;
    }
    if (indirect)
      out.insert(out.end(), {"ld h, " + formatIndexedOperand(ix, d + 1), formatLdLLine(formatIndexedOperand(ix, d)),
                             "ld c, (hl)", "inc hl", "ld h, (hl)", "ld l, c"});
    else
      out.insert(out.end(), {formatLdLLine(formatIndexedOperand(ix, d)), "ld h, " + formatIndexedOperand(ix, d + 1)});
    if (far) out.push_back(formatPopLine(ix));
    out.push_back("push hl");
    return out;
  });
}

}  // namespace mvn

// Loads of globals, immediates and temporaries into a new temporary.
#include "codegen/emit_access.h"

namespace mvn {

// Turns a load quad into assembly that leaves the value of operand 1 on the stack. The type suffix
// picks a loader that brings the value into registers, and a list of pushes for just those
// registers follows it. Strings take their own path, which ends with a pointer in HL.
Result<AsmLines> emitLoad(BackendContext& backend, LabelContext&, TextPool&, const Quad& quad) {
  return guardResult([&]() -> Result<AsmLines> {
    if (quad.operands.size() < 2) return fail(ErrorCode::InvalidArgument);
    std::string_view suffix = quadSuffix(quad, "load");
    std::string_view source = quad.operands[1];
    if (suffix == "str") {
      auto load = loadStringOperands(backend, source, std::nullopt, true);
      if (!load) return fail(load.error());
      AsmLines out = std::move(load->lines);
      // Only a temporary may be taken over; anything else is copied.
      if (!load->firstOwned)
        if (auto ok = appendCall(backend, out, ".core.__LOADSTR"); !ok) return fail(ok.error());
      out.push_back("push hl");
      return out;
    }
    // Starts as a failure, so a suffix that matches no case below falls through to the test on out
    // and returns InvalidArgument.
    Result<AsmLines> out = fail(ErrorCode::InvalidArgument);
    std::vector<std::string_view> push;
    if (suffix == "i8" || suffix == "u8") {
      out = loadOperand8(backend, source);
      push = {"push af"};
    } else if (suffix == "i16" || suffix == "u16") {
      out = loadOperand16(backend, source);
      push = {"push hl"};
    } else if (suffix == "i32" || suffix == "u32") {
      out = loadOperand32(backend, source);
      // The high word goes first, which leaves the low word on top of the stack.
      push = {"push de", "push hl"};
    } else if (suffix == "f16") {
      out = loadFixedOperand(backend, source);
      push = {"push de", "push hl"};
    } else if (suffix == "f") {
      out = loadFloatOperand(backend, source);
      push = {"push bc", "push de", "push af"};
    }
    if (!out) return out;
    for (auto line : push) out->emplace_back(line);
    return out;
  });
}

}  // namespace mvn

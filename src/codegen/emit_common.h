#pragma once
// Shared inside the code generator: the emitters the dispatch table names and
// the helpers several emitter families use.
#include <initializer_list>
#include <new>
#include <optional>

#include "codegen/codegen.h"
#include "semantic/arena.h"

namespace mvn {

// Runs an emitter body, turning an allocation failure into OutOfMemory.
template <class F>
Result<AsmLines> guardResult(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
}

inline void appendLines(AsmLines& out, const AsmLines& more) { out.insert(out.end(), more.begin(), more.end()); }

// InvalidArgument when the quad has fewer than `n` operands.
inline Status needOperands(const Quad& quad, std::size_t n) {
  if (quad.operands.size() < n) return fail(ErrorCode::InvalidArgument);
  return {};
}

// Temporaries are the operands t1, t2, ...
inline bool isTemp(std::string_view s) { return !s.empty() && s[0] == 't'; }

// Loader lines, then the tail; the result stays in the registers the tail pushes.
inline Result<AsmLines> withTail(Result<AsmLines> out, std::initializer_list<std::string_view> tail) {
  if (!out) return out;
  for (auto l : tail) out->emplace_back(l);
  return out;
}

// The loader lines, a call of `routine`, then the tail.
inline Result<AsmLines> withCall(BackendContext& backend, Result<AsmLines> out, std::string_view routine,
                                 std::initializer_list<std::string_view> tail) {
  if (!out) return out;
  if (auto ok = appendCall(backend, *out, routine); !ok) return fail(ok.error());
  return withTail(std::move(out), tail);
}

#define MVN_EMITTER(name) Result<AsmLines> name(BackendContext&, LabelContext&, TextPool&, const Quad&)
MVN_EMITTER(emitEnd);
MVN_EMITTER(emitEnd128k);
MVN_EMITTER(emitEndZx81sd);
MVN_EMITTER(emitEndNext);
MVN_EMITTER(emitMul8Next);
MVN_EMITTER(emitIn);
MVN_EMITTER(emitOut);
MVN_EMITTER(emitDeflabel);
MVN_EMITTER(emitLabel);
MVN_EMITTER(emitOrg);
MVN_EMITTER(emitEnter);
MVN_EMITTER(emitLeave);
MVN_EMITTER(emitFastcallEntry);
MVN_EMITTER(emitCall);
MVN_EMITTER(emitRet);
MVN_EMITTER(emitParam);
MVN_EMITTER(emitFparam);
MVN_EMITTER(emitJump);
MVN_EMITTER(emitJumps);
MVN_EMITTER(emitJgezero);
MVN_EMITTER(emitJnzero);
MVN_EMITTER(emitJzero);
MVN_EMITTER(emitLenstr);
MVN_EMITTER(emitAdd);
MVN_EMITTER(emitSub);
MVN_EMITTER(emitCompare);
MVN_EMITTER(emitNot);
MVN_EMITTER(emitAnd);
MVN_EMITTER(emitOr);
MVN_EMITTER(emitXor);
MVN_EMITTER(emitNeg);
MVN_EMITTER(emitAbs);
MVN_EMITTER(emitShift);
MVN_EMITTER(emitMul);
MVN_EMITTER(emitDiv);
MVN_EMITTER(emitData);
MVN_EMITTER(emitBitwise);
MVN_EMITTER(emitMemzero);
MVN_EMITTER(emitMemcopy);
MVN_EMITTER(emitDynLoad);
MVN_EMITTER(emitDynStore);
MVN_EMITTER(emitDynStoreByte);
MVN_EMITTER(emitDynDerive);
MVN_EMITTER(emitDynFree);
MVN_EMITTER(emitDynAlloc);
MVN_EMITTER(emitDynAllocND);
MVN_EMITTER(emitDynCount);
MVN_EMITTER(emitDynMul);
MVN_EMITTER(emitDynMinSize);
MVN_EMITTER(emitDynCopy);
MVN_EMITTER(emitRecordInit);
MVN_EMITTER(emitLocalRecordInit);
MVN_EMITTER(emitCowCalloc);
MVN_EMITTER(emitVar);
MVN_EMITTER(emitVard);
MVN_EMITTER(emitVarx);
MVN_EMITTER(emitLocalVard);
MVN_EMITTER(emitLocalVarx);
MVN_EMITTER(emitLocalArray);
MVN_EMITTER(emitNop);
MVN_EMITTER(emitExchange);
MVN_EMITTER(emitCast);
MVN_EMITTER(emitInline);
#undef MVN_EMITTER

// The float loader for both operands, the routine's call and the float result pushed.
Result<AsmLines> emitFloatArithmetic(BackendContext& backend, const Quad& quad, std::string_view routine);
// The fixed-point loader for both operands (with `swapAllowed`, a global or label
// first and a temporary second are swapped back), the routine's call and the result pushed.
Result<AsmLines> emitFixedArithmetic(BackendContext& backend, const Quad& quad, std::string_view routine,
                                     bool swapAllowed);
// The lines of the float loader for both operands, the routine's call and "push af".
Result<AsmLines> emitFloatBinaryCall(BackendContext& backend, const Quad& quad, std::string_view routine);
// The 32-bit loader for both operands (with `reorder`, a constant goes second so that a
// temporary stays on the stack), the routine's call and "push af".
Result<AsmLines> emit32BinaryCall(BackendContext& backend, const Quad& quad, std::string_view routine, bool reorder);

// A copy of the quad whose numeric operands are their 16.16 values.
struct FixedQuad {
  std::vector<std::string> storage;
  std::vector<std::string_view> views;
  Quad quad;
};

Result<AsmLines> withFixedQuad(const Quad& quad, auto&& body) {
  FixedQuad f;
  f.quad = convertFixedLiterals(f.storage, f.views, quad);
  return body(f.quad);
}

// A comparison quad followed by the jzero/jnzero quad that alone reads its
// result, as one compare-and-jump; none when the pair has no such form.
std::optional<Result<AsmLines>> emitCompareJump(BackendContext& backend, const Quad& compare, const Quad& jump,
                                                unsigned resultUses);

// The unsigned byte counter that the compare-and-jump of `compare` and `jump`
// reads from a named place into A and compares with a constant by "cp n",
// which leaves A as it was: the counter operand, a global or the contents of
// a named address; none for every other form of the pair.
std::optional<std::string_view> byteKeptByCompareJump(const Quad& compare, const Quad& jump, unsigned resultUses);

// The loop "top: V = V + 1; entry: IF V R c GOTO top" with nothing but labels
// at its top, V a global 8- or 16-bit integer, as given by `loop` (the top
// labels through the jump), whose entry jumps to the entry label: the entry
// test, then V kept in A or HL while it steps and is compared for the end,
// and stored once at the end; `exitLabel` is placed after it. None for
// other shapes. The caller makes sure that only the loop's own jump names
// the top labels and that only the jump reads the comparison.
std::optional<Result<AsmLines>> emitStepLoop(BackendContext& backend, std::span<const Quad> loop,
                                             std::string_view exitLabel);

// HL = HL * c (modulo 65536) by shifts and adds, using DE; none when that
// would take more lines than the size strategy allows.
std::optional<AsmLines> constantProduct16(const BackendContext& backend, std::uint32_t c);

// "sub 1", "sbc a, a", "inc a": any non-zero A becomes 1, 0 stays 0.
std::span<const std::string_view> normalizeBoolLines();

// The item texts of a "['a', 'b']" value list, without their quotes.
Result<std::vector<std::string_view>> parseValueList(std::string_view list);

// The type suffix after `base` in the quad's name, without a final short-jump "s".
std::string_view quadSuffix(const Quad& quad, std::string_view base);

// The lines of a "fparamstr" quad and the call of .core.__PRINTSTR after it when
// the string needs no release (no lines otherwise); see emit_flow.cpp.
Result<std::optional<AsmLines>> emitPrintOfKeptString(BackendContext& backend, const Quad& fparam,
                                                      const Quad& call);

}  // namespace mvn

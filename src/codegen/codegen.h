#pragma once
// The Z80 code generator: one emitter per quad, the operand loaders, the table
// of runtime routines and their library files, the line formatters and the
// program frame of each architecture.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "translator/backend.h"

namespace mvn {

struct PatternSet;

// Emitted assembly lines: no indentation, no line end.
using AsmLines = std::vector<std::string>;

using QuadEmitter = Result<AsmLines> (*)(BackendContext&, LabelContext&, TextPool&, const Quad&);
// The init routines travel beside the context until it carries them itself.
using StartupEmitter = Result<AsmLines> (*)(BackendContext&, TextPool&, const std::set<std::string_view>& initRoutines);

struct EmitterOverride {
  std::string_view name;
  QuadEmitter emitter;
  std::uint64_t operandCount;
};

struct ArchRecord {
  std::string_view name;
  std::span<const EmitterOverride> overrides;
  StartupEmitter startup = nullptr;
  std::span<const std::string_view> patternDirectories;
  std::optional<std::uint16_t> defaultHeapSize;
  std::optional<std::uint16_t> defaultHeapAddress;
  std::uint8_t flags0 = 0;
  std::uint8_t flags1 = 0;  // bit 0: Z80N instructions available
};

// "zxnext", "zx81sd", "zx128k"; none for any other name (zx48k has no record).
const ArchRecord* findArchRecord(std::string_view name);
// The pattern directories of a target: its record's, or the zx48k default.
std::span<const std::string_view> patternDirectoriesOf(const ArchRecord* arch);

// ---- Dispatch -------------------------------------------------------------------

struct QuadEmitterEntry {
  std::string_view name;
  QuadEmitter emitter;
  std::uint8_t operandCount;
};

constexpr std::size_t kQuadEmitterCount = 365;
extern const std::array<QuadEmitterEntry, kQuadEmitterCount> QuadEmitterMap;
// Entry n: index of the first key of length n.
extern const std::array<std::uint32_t, 12> QuadEmitterFirstIndex;

// The architecture's override first, then the map; null for an unknown name.
QuadEmitter lookupEmitter(std::string_view name, const BackendContext& backend);

// Every quad through its emitter, the lines through the peephole patterns when
// `applyPatterns` is set and `patterns` is given, then one "#include once"
// line per required library file when the context asks for them. With
// `releaseQuads` the caller is done with `backend.quads`: they are let go once
// every quad has its lines, before the last pass over the whole listing.
Result<AsmLines> emitQuads(BackendContext& backend, TextPool& texts, LabelContext& labels,
                           const PatternSet* patterns, bool applyPatterns, bool releaseQuads = false);
// Collapses runs of adjacent label definitions and drops definitions of
// generated labels that nothing references.
Status mergeAdjacentLabels(AsmLines& lines, const LabelContext& labels);

// ---- Runtime labels ---------------------------------------------------------------

struct RuntimeLabelFile {
  std::string_view label;
  std::string_view file;
};
constexpr std::size_t kRuntimeLabelCount = 217;
extern const std::array<RuntimeLabelFile, kRuntimeLabelCount> RuntimeLabelFiles;
// Entry n: index of the first key of length n or more.
extern const std::array<std::uint32_t, 50> RuntimeLabelFirstIndex;

// The library file of a runtime label, or none. Fits BackendContext::runtimeFileOf.
std::optional<std::string_view> runtimeLibraryFile(std::string_view label);
// Records the label and counts its library file (the code generator's own
// table, whether or not the context's lookup hook is set).
Status requireRuntime(BackendContext& backend, std::string_view label);

// ---- Line formatters -----------------------------------------------------------

std::string formatPushLine(std::string_view reg);
std::string formatPopLine(std::string_view reg);
std::string formatLdLLine(std::string_view text);
std::string formatLdBLine(std::string_view text);
std::string formatLdBcLine(std::string_view text);
std::string formatLdBcNumberLine(std::int64_t n);
std::string formatLdBcUnsignedLine(std::uint32_t n);
std::string formatLdHlNumberLine(std::int64_t n);
std::string formatLdDeNumberLine(std::int64_t n);
std::string formatLdDeWord(std::int64_t n);
std::string formatLdHByte(std::int64_t n);
std::string formatLdBcIndirect(std::string_view label);
std::string formatStoreHlLine(std::string_view text);
std::string formatJrZLine(std::string_view label);
std::string formatDataPointerLoad(std::string_view label);
std::string formatIndexedOperand(std::string_view reg, std::int64_t displacement);
std::string formatDefLine(char width, std::string_view text);
std::string formatLowByteExpr(std::string_view text);
std::string formatLowWordExpr(std::string_view text);
std::string formatHighWordExpr(std::string_view text);
std::string formatSubImmediate(std::int64_t n);
std::string formatJumpLine(std::string_view label);
std::string formatLoadSpFromRegister(std::string_view reg);
std::string formatJpNc(std::string_view label);
std::string formatJpNz(std::string_view label);
std::string formatJpZ(std::string_view label);
// "call <label>", or "call far <label>" for a label of a module placed in
// another bank of a split build.
std::string formatCall(const BackendContext& backend, std::string_view label);
std::string formatPlainCall(std::string_view label);

// ---- Operand loaders -------------------------------------------------------------

// Signed 64-bit decimal with optional sign and "_" between digits.
std::optional<std::int64_t> readIntegerOperand(std::string_view text);
// A decimal number with optional fraction and exponent.
std::optional<double> readNumberOperand(std::string_view text);

struct IntConstant {
  std::string_view other;
  std::int64_t value;
};
std::optional<IntConstant> pickIntConstant(std::string_view op1, std::string_view op2);
struct FloatConstant {
  std::string_view other;
  double value;
};
std::optional<FloatConstant> pickFloatConstant(std::string_view op1, std::string_view op2);

Result<AsmLines> loadOperand8(BackendContext& backend, std::string_view a, std::optional<std::string_view> b = {},
                              bool reversed = false);
Result<AsmLines> loadOperand16(BackendContext& backend, std::string_view a, std::optional<std::string_view> b = {},
                               bool reversed = false);
Result<AsmLines> loadOperand32(BackendContext& backend, std::string_view a, std::optional<std::string_view> b = {},
                               bool swap = false, bool lowToBc = false);

struct FiveByteFloat {
  std::uint8_t exponent;
  std::uint16_t mantissaHigh;  // bytes 1 (low byte) and 2
  std::uint16_t mantissaLow;   // bytes 3 (low byte) and 4
};
// The translator declares the byte-array form under the shared name
// toFiveByteFloat; these two give the same encoding.
FiveByteFloat fiveByteFloatOf(double x);
std::array<std::uint8_t, 5> fiveByteFloatBytes(double x);
// The 32-bit 16.16 value, wrapped modulo 2^32 as an integer is; none when v is
// not finite.
std::optional<std::uint32_t> toFixed16(double v);

Result<AsmLines> loadFloatOperand(BackendContext& backend, std::string_view a, std::optional<std::string_view> b = {});
Result<AsmLines> loadFixedOperand(BackendContext& backend, std::string_view a, std::optional<std::string_view> b = {},
                                  bool swap = false, bool lowToBc = false);

// Whether a string operand of a quad is a temporary that its consumer owns and
// frees: anything but a constant ("#" label), a global ("_" label) or a "$"
// operand, with or without the "*" of an indirect one.
inline bool isOwnedStringOperand(std::string_view text) {
  if (!text.empty() && text[0] == '*') text.remove_prefix(1);
  return text.empty() || (text[0] != '#' && text[0] != '$' && text[0] != '_');
}

struct StringOperandLoad {
  AsmLines lines;
  bool firstOwned = false;
  bool secondOwned = false;
};
// The second string's address into DE, then the first's into HL, then (unless
// `noCode`) the ownership code in A.
Result<StringOperandLoad> loadStringOperands(BackendContext& backend, std::string_view a,
                                             std::optional<std::string_view> b, bool noCode);

// ---- Program frame ---------------------------------------------------------------

std::string formatLabelLine(std::string_view label);
std::string formatOrgLine(std::uint16_t address);
std::string formatStartLabel();
std::string formatSaveSpLine();
std::optional<std::string> formatLoadSpLine(const BackendContext& backend);
AsmLines emitInitCalls(const std::set<std::string_view>& initRoutines);
AsmLines emitDataEpilogue(const BackendContext& backend, const std::set<std::string_view>& initRoutines);
std::string formatJumpToMain();
std::string formatCallBackLabel();
std::string formatEndLabel();
std::string formatJumpToEnd();
std::string formatLoadCallBackLine();
std::string formatStoreBankm();

// The whole frame for zx48k (without a record) or through the record's
// start-up emitter.
Result<AsmLines> emitProgramFrame(BackendContext& backend, TextPool& texts,
                                  const std::set<std::string_view>& initRoutines);
Result<AsmLines> emitStart128k(BackendContext& backend, TextPool& texts, const std::set<std::string_view>& initRoutines);
Result<AsmLines> emitStartZx81sd(BackendContext& backend, TextPool& texts,
                                 const std::set<std::string_view>& initRoutines);
Result<AsmLines> emitStartNext(BackendContext& backend, TextPool& texts, const std::set<std::string_view>& initRoutines);

// ---- Emitter helpers shared between families -------------------------------------

std::string_view freeRoutine(const BackendContext& backend);
Status appendCall(BackendContext& backend, AsmLines& out, std::string_view routine);
Result<AsmLines> releaseStringTemps(BackendContext& backend, bool firstOwned, bool secondOwned);
Result<AsmLines> toShortJump(AsmLines lines);
Quad convertFixedLiterals(std::vector<std::string>& storage, std::vector<std::string_view>& views, const Quad& quad);

}  // namespace mvn

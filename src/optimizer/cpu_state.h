#pragma once
// The symbolic Z80 of the block optimizer: register, stack, memory and flag
// contents as value texts, the basic blocks and labels of one optimizer run,
// register liveness over the blocks, and the simulation of one line.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "optimizer/asm_line.h"
#include "optimizer/asm_values.h"

namespace mvn {

struct FlagCell {
  std::uint8_t value = 0;
  bool known = false;
};

// The order of std::less<> on the texts, compared in line: the keys are short
// register names and addresses, for which a call to memcmp costs more than
// the comparison.
struct ValueKeyLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
  }
};

using ValueMap = std::map<std::string, std::string, ValueKeyLess>;

struct CpuState {
  std::uint32_t* unknownCounter = nullptr;
  ValueMap registers;
  std::vector<std::string> stack;  // last element is "(sp)"
  ValueMap memory;
  std::vector<IndexOffset> indexOffsets;
  FlagCell carry, zero, sign;
  bool z80n = false;

  std::string fresh() { return newUnknownValue(*unknownCounter); }
};

void recordIndexOffset(CpuState& state, const IndexOffset& entry);
void setCarryFlag(CpuState& state, FlagCell cell);
void setZeroFlag(CpuState& state, FlagCell cell);
void setSignFlag(CpuState& state, FlagCell cell);
void forgetFlags(CpuState& state);
void resetCpuState(CpuState& state, const ValueMap* registers = nullptr, const ValueMap* memory = nullptr);
// Lets go of the values held; a reset fills the state again.
void releaseCpuState(CpuState& state);

// ---- Value tracking -------------------------------------------------------------

std::string formatOffsetAddress(std::string_view base, std::int64_t offset);
std::pair<std::string, std::string> computeAddressPair(std::string_view address);
std::string readMemoryCell(CpuState& state, std::string_view address);
std::string readMemoryByte(CpuState& state, std::string_view address);
void writeMemoryByte(CpuState& state, std::string_view address, std::string_view value);
std::optional<std::string> getOperandValue(CpuState& state, std::optional<std::string_view> operand);
std::optional<std::int64_t> registerIntValue(CpuState& state, std::string_view name);
std::string makeUnknownWord(CpuState& state);
std::string makeNamedUnknownWord(std::string_view text);
void setOperandValue(CpuState& state, std::string_view dest, std::optional<std::string_view> src);
void setOperandNumber(CpuState& state, std::string_view dest, std::int64_t n);
void makeFlagsUnknown(CpuState& state);
void shiftIndexMemory(CpuState& state, std::string_view reg, int step);
void simulateDec(CpuState& state, std::string_view op);
void simulateRrca(CpuState& state, std::string_view reg);
void simulateRlca(CpuState& state, std::string_view reg);
void simulateRr(CpuState& state, std::string_view op);
void simulateRl(CpuState& state, std::string_view op);
bool isRegisterOperand(std::string_view text);  // one of the 21 register operands

void simulateInstruction(CpuState& state, std::string_view line);

// ---- Blocks and labels ------------------------------------------------------------

struct AsmOptimizer;

struct BasicBlock {
  AsmOptimizer* run = nullptr;
  std::vector<ParsedInstruction> lines;
  BasicBlock* next = nullptr;
  std::vector<BasicBlock*> predecessors;
  std::vector<BasicBlock*> successors;
  CpuState state;
  std::vector<std::string> readSet;
  // A routine block: the registers that every return from it leaves with a
  // value of the routine's own (F also stands for both flag groups below).
  std::vector<std::string> writeSet;
  bool isPseudo = false;
  bool visiting = false;
  // Control may enter through an address taken elsewhere: no entry values.
  bool entryUnknown = false;
  // Control may come in through a label from code that the text does not show.
  bool enteredFromOutside = false;
  // Code that jumps relative to "$" may land inside: the lines keep their
  // bytes and nothing is known of the state in or after them.
  bool frozen = false;
  // The state was worked out from a predecessor's state that a later rewrite
  // may have changed: it gives no entry values until the block is walked again.
  bool staleState = false;
  // The block ends with a return whose every target is one of its successors:
  // it is reached only inside subroutines that keep the stack as they found
  // it, entered only by calls in the text.
  bool returnsKnown = false;
  // The number of the last block pass that rewrote the block (0: none).
  unsigned rewrittenInPass = 0;
};

struct BlockLabel {
  std::string name;
  BasicBlock* block = nullptr;
  std::size_t position = 0;
  std::vector<BasicBlock*> jumpSources;
};

void addEdge(BasicBlock* from, BasicBlock* to);
void removeEdge(BasicBlock* from, BasicBlock* to);

// The block's lines become one fresh record per text, folded at level 4 and above.
void normalizeInstructionOperands(BasicBlock& block, const std::vector<std::string>& lines);
std::string foldOperand(std::string_view operand);

// ---- Liveness -----------------------------------------------------------------

// Whether the registers (or the one memory operand) named may still be read from
// line `start` of the block on. Besides the register names, "fc" asks for the
// carry flag alone and "fnc" for the other flags: a jump on the carry reads
// only the one, a 16-bit add writes only the carry.
bool isRegisterNeeded(BasicBlock& block, const std::vector<std::string>& names, std::size_t start);
bool anySuccessorNeeds(BasicBlock& block, const std::vector<std::string>& names);
ValueMap intersectValueMaps(const ValueMap& a, const ValueMap& b);
// `a` becomes intersectValueMaps(a, b).
void keepAgreedValues(ValueMap& a, const ValueMap& b);
std::vector<std::string> tokenizeWords(std::string_view text);

struct PeepholePattern;
struct PatternEnvironment;

// What the pattern callbacks see: the block and the window of the match.
struct BlockMatchContext {
  BasicBlock* block = nullptr;
  std::size_t position = 0;
  std::size_t length = 0;
  // The furthest `livenessReach` of the questions asked at this position.
  std::size_t reach = 0;
};
Result<bool> isRequiredCallback(void* context, PatternEnvironment& env, std::string_view name);
Result<std::string> flagValueCallback(void* context, PatternEnvironment& env, std::string_view name);
Result<std::string> operandValueCallback(void* context, PatternEnvironment& env, std::string_view text);

// Finds the returns whose targets are all in the text (see `returnsKnown`)
// and gives each the edges to them.
void findKnownReturns(AsmOptimizer& run);

// The register and memory values that every way into the block agrees on;
// empty where a predecessor's state is stale or the block has ways in that
// the graph does not show.
void blockEntryState(BasicBlock& block, ValueMap& registers, ValueMap& memory);
// Simulates every block of the run from its entry state, `rounds` times in
// program order, so that values carried around loops reach the loop heads.
void propagateBlockStates(AsmOptimizer& run, unsigned rounds);
// Optimizes every block, in program order, in passes: a pass after one that
// rewrote something starts from states carried through the whole graph.
Status optimizeAllBlocks(AsmOptimizer& run, const std::vector<const PeepholePattern*>& patterns, unsigned level);

// Fails only with the errors of pattern evaluation.
Status optimizeBlock(AsmOptimizer& run, BasicBlock& block, const std::vector<const PeepholePattern*>& patterns,
                     unsigned level);

}  // namespace mvn

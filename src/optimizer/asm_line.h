#pragma once
// One assembly line read as text: mnemonic, operand texts with the registers an
// instruction uses implicitly, branch condition and written registers, and the
// register sets a line reads and writes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace mvn {

// `m` is one of the texts of `set`.
inline bool isOneOf(std::string_view m, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), m) != set.end();
}

struct ParsedInstruction {
  std::uint64_t index = 0;
  std::string mnemonic;
  std::string text;
  std::vector<std::string> operands;
  std::optional<std::string> condition;
  std::vector<std::string> written;
  // Lines that count as reading and writing every register; owned by the run.
  const std::set<std::string, std::less<>>* readAllLines = nullptr;
  bool isLabel = false;
  bool z80n = false;
  // Caches, each filled on first request; a program's listing has a record
  // per line, so they are kept small. The branch target is a piece of `text`.
  static constexpr std::uint32_t targetUnread = UINT32_MAX, targetNone = UINT32_MAX - 1;
  mutable bool registersWrittenKnown = false;
  mutable bool registersReadKnown = false;
  mutable std::uint32_t branchTargetStart = targetUnread;
  mutable std::uint32_t branchTargetLength = 0;
  mutable std::vector<std::string> registersWrittenCache;
  mutable std::vector<std::string> registersReadCache;
};

std::vector<std::string> parseAsmInstruction(std::string_view line);
std::string lookupMnemonic(std::string_view line);
// The line must not be empty after trimming.
ParsedInstruction buildParsedInstruction(std::string_view line);

// Sorted, distinct register names; pairs give their two halves.
std::vector<std::string> registerNamesOf(const std::vector<std::string>& texts);
void addUniqueName(std::vector<std::string>& names, std::string_view name);
bool is8BitRegister(std::string_view text);
bool is16BitRegister(std::string_view text);
// The distinct first words of the instruction table's shapes, in table order.
const std::vector<std::string_view>& z80Mnemonics();

// The non-empty runs of `text` between characters of `separators`.
std::vector<std::string> splitWords(std::string_view text, std::string_view separators);

std::string lineName(const ParsedInstruction& line);
bool isBranchLine(const ParsedInstruction& line);
std::optional<std::string> branchTarget(const ParsedInstruction& line);

const std::vector<std::string>& registersWritten(const ParsedInstruction& line);
const std::vector<std::string>& registersRead(const ParsedInstruction& line);

// A register pair and its two 8-bit halves.
struct RegisterPair {
  std::string_view pair, high, low;
};
// The pairs that split into halves: af, bc, de, hl, ix, iy and af' (into a' and f').
const std::array<RegisterPair, 7>& splitRegisterPairs();
// The split pair named `lower` (already lower-case), or nullptr.
const RegisterPair* findSplitPair(std::string_view lower);
// `text` lower-cased when it is short enough to name a register.
std::optional<std::string> registerCandidate(std::string_view text);

bool isOrAnd(std::string_view m);
bool isJumpCallRet(std::string_view m);
bool isSetRes(std::string_view m);
bool isCarryRotateIncDec(std::string_view m);
bool isPopLd(std::string_view m);
bool isReturn(std::string_view m);
bool isBlockCompare(std::string_view m);
bool isBlockLoad(std::string_view m);
bool isAddSub(std::string_view m);
bool isAdcSbc(std::string_view m);
bool isRrRl(std::string_view m);

}  // namespace mvn

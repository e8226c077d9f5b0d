#pragma once
// The parsed instruction or data directive that the statement parser hands to
// pass one. Shared by the core (directives, passes) and the instruction table
// and forms, which build it through makeAsmInstruction.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/asm_expr.h"

namespace mvn {

enum class AsmInstructionKind : std::uint8_t {
  instruction = 0,
  defb = 1,
  defs = 2,
  defw = 3,
  call_far = 4,
  jp_far = 5,
  jps = 6,
};

// The byte widths of an instruction's operand slots, in slot order, held in
// place: a shape has at most two slots, and every instruction keeps its list
// until the linker has encoded it. Widths beyond the capacity are dropped.
class AsmSlotWidths {
 public:
  static constexpr std::size_t capacity = 7;

  AsmSlotWidths() = default;
  AsmSlotWidths(const std::vector<std::uint8_t>& widths) {  // NOLINT: converts like the list it replaces
    for (std::uint8_t w : widths) push_back(w);
  }

  void push_back(std::uint8_t width) {
    if (count_ < capacity) widths_[count_++] = width;
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::uint8_t operator[](std::size_t i) const { return widths_[i]; }
  const std::uint8_t* begin() const { return widths_.data(); }
  const std::uint8_t* end() const { return widths_.data() + count_; }

  friend bool operator==(const AsmSlotWidths& a, const AsmSlotWidths& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::array<std::uint8_t, capacity> widths_{};
  std::uint8_t count_ = 0;
};

// What an instruction keeps of its table row.
struct AsmTableEntry {
  std::string_view shape;    // the row's shape (static table text)
  std::string_view pattern;  // "DD 36 XX XX"
  AsmSlotWidths widths;      // one per N/NN slot, 1 or 2, in slot order
  std::uint16_t tstates = 0;
  std::uint8_t size = 0;
};

// Pass one keeps one per instruction of the unit until pass two has turned it
// into a fix-up, so it holds only views: of the table, and of the unit's arena.
struct AsmInstruction {
  std::string_view shape;  // "DEFB", "CALL FAR", "JPS NZ,NN", "LD A,N": table text or in the unit's arena
  const AsmTableEntry* entry = nullptr;  // the row's entry (static) when the shape was found
  std::span<AsmExpr* const> operands;    // in slot order; data directives: the items (in the unit's arena)
  std::uint32_t line = 0;
  std::string_view file;  // the #line mark's file; empty: the unit's own text
  AsmInstructionKind kind = AsmInstructionKind::instruction;
  bool deferred = false;  // an operand was unknown when made; always set for kinds 1..6
};

// One instruction laid down by pass one.
struct AsmPlacedInstruction {
  std::uint64_t address = 0;
  AsmInstruction instruction;
  std::uint32_t section = 0;  // the ORG section it was placed in
};

}  // namespace mvn

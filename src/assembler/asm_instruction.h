#pragma once
// The parsed instruction or data directive that the statement parser hands to
// pass one. Shared by the core (directives, passes) and the instruction table
// and forms, which build it through makeAsmInstruction.
#include <cstdint>
#include <optional>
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

// What an instruction keeps of its table row.
struct AsmTableEntry {
  std::string_view shape;    // the row's shape (static table text)
  std::string_view pattern;  // "DD 36 XX XX"
  std::vector<std::uint8_t> widths;  // one per N/NN slot, 1 or 2, in slot order
  std::uint16_t tstates = 0;
  std::uint8_t size = 0;
};

struct AsmInstruction {
  std::string shape;  // "DEFB", "CALL FAR", "JPS NZ,NN", "LD A,N"
  std::optional<AsmTableEntry> entry;  // present when the shape was found
  std::vector<AsmExpr*> operands;      // in slot order; data directives: the items
  std::uint32_t line = 0;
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

#pragma once
// The Z80/Z80N instruction table: one row per instruction shape ("LD A,(IX+N)"),
// with its byte pattern, T-states and size; the making of an AsmInstruction
// from a shape and the encoding of a row with operand values. The assembler
// looks shapes up by length; the assembly optimizer walks the rows in
// definition order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/asm_arena.h"
#include "assembler/asm_expr.h"
#include "assembler/asm_instruction.h"
#include "common/diagnostics.h"
#include "common/error.h"

namespace mvn {

struct Z80InstructionRow {
  std::string_view shape;    // "LD (IX+N),N": upper case, "N"/"NN" mark operand slots
  std::string_view pattern;  // "DD 36 XX XX": hex bytes, "XX" one operand byte
  std::uint16_t tStates;     // conditional jumps, calls and returns: condition holds
  std::uint8_t size;         // bytes, the number of items of the pattern
};

// Definition order: the documented Z80 rows by mnemonic (ADC to XOR), the SLL
// rows, the index-half rows, then the Z80N rows.
inline constexpr Z80InstructionRow Z80InstructionTable[] = {
#include "assembler/z80_table_data.inc"
};
inline constexpr std::size_t z80InstructionCount = std::size(Z80InstructionTable);
inline constexpr std::size_t z80nInstructionCount = 29;
static_assert(z80InstructionCount == 827);

inline constexpr std::size_t minShapeLength = 2;
inline constexpr std::size_t maxShapeLength = 12;

// The lookup map: row indexes grouped by shape length, and for each length 2..12
// the position of its first entry (the 12th value is the end).
std::span<const std::uint16_t> z80LookupOrder();
std::span<const std::uint32_t> z80ShapeLengthStarts();

// The row of an exact (upper-case) shape, or nullptr; shapes shorter than 2 or
// longer than 12 characters are not looked up.
const Z80InstructionRow* findZ80Instruction(std::string_view shape);

// Operand slots of a shape, in order: 1 for every "N" run, 2 for every "NN" run
// that stands alone (the N of "IN", "NZ", "NEG" or "DJNZ" is no slot).
std::vector<std::uint8_t> operandWidthsOfShape(std::string_view shape);

// The entry an instruction keeps of its row.
AsmTableEntry tableEntryOf(const Z80InstructionRow& row);
// The same, made once for every row of Z80InstructionTable (`row` must be one
// of them): instructions point at it.
const AsmTableEntry& sharedTableEntryOf(const Z80InstructionRow& row);

// Builds the instruction for a shape: data directives, far calls and JPS by
// their exact shape text, everything else looked up in the table ("Invalid
// mnemonic '<shape>'" when it is not there; the instruction then has no entry).
// Operands are evaluated with defer set only to decide the deferred flag.
Result<AsmInstruction> makeAsmInstruction(AsmArena& allocator, DiagnosticSink& sink, std::uint32_t line,
                                          std::string_view shape, std::vector<AsmExpr*> operands);

// The bytes of a table entry filled with the operand values (one per slot,
// missing values count as 0), each slot taking the low bytes of its value,
// least significant first. A value that does not fit its slot is warned about
// at the line; the bytes are empty after a size error (a pattern that
// disagrees with its row's size).
Result<std::vector<std::uint8_t>> encodeInstruction(AsmArena& allocator, const AsmTableEntry& entry,
                                                    std::span<const AsmValue> values, std::uint32_t line,
                                                    DiagnosticSink& sink);
// The same with known values.
Result<std::vector<std::uint8_t>> encodeInstruction(AsmArena& allocator, const AsmTableEntry& entry,
                                                    std::span<const std::int64_t> values, std::uint32_t line,
                                                    DiagnosticSink& sink);

// The number of bytes encodeInstruction would give, with the same reports,
// without making them: pass one only needs the size. The second form takes
// every operand as unknown.
Result<std::size_t> encodedSize(const AsmTableEntry& entry, std::span<const std::int64_t> values, std::uint32_t line,
                                DiagnosticSink& sink);
Result<std::size_t> encodedSize(const AsmTableEntry& entry, std::uint32_t line, DiagnosticSink& sink);

// Whether a value fits slot `slot` of an entry: a one-byte index displacement
// takes -128..127, any other one-byte slot -128..255, a two-byte slot
// -32768..65535. The fix-up pass uses it for operands it resolves late.
bool operandValueFits(const AsmTableEntry& entry, std::size_t slot, std::int64_t value);

// The warning for a value that does not fit (see above), at `line`.
Status warnOperandDoesNotFit(DiagnosticSink& sink, std::uint32_t line, std::string_view shape, std::int64_t value);

}  // namespace mvn

#pragma once
// The statement parser and the directives it carries out; used by pass one.
#include <cstdint>
#include <optional>
#include <vector>

#include "assembler/asm_context.h"
#include "assembler/asm_instruction.h"
#include "common/error.h"

namespace mvn {

struct AsmStatementResult {
  enum class Tag : std::uint8_t {
    nothing = 0,      // a directive was carried out, a label stood alone, an error was reported, or the end
    label = 1,        // a label with ":"; another statement may follow on the line
    instruction = 2,  // an instruction or data directive to place
  };
  Tag tag = Tag::nothing;
  std::optional<AsmInstruction> instruction;
};

// One statement from the front of the lookahead.
Result<AsmStatementResult> asmStatement(AsmArena& allocator, AsmContext& context);

// ORG and ALIGN: range check, temporary labels set aside, location counter and origin moved.
Status setOrigin(AsmLabelState& state, DiagnosticSink& sink, std::int64_t address, std::uint32_t line);

// DEFB/DB/DEFM operands: strings give one item per byte.
Result<std::vector<AsmExpr*>> parseByteList(AsmArena& allocator, AsmContext& context);
// A comma-separated expression list, at least one.
Result<std::vector<AsmExpr*>> parseExprList(AsmArena& allocator, AsmContext& context);
// The whole INCBIN statement (its word still in front): a DEFB of the bytes, or
// nothing after a reported error.
Result<std::optional<AsmInstruction>> parseIncbin(AsmArena& allocator, AsmContext& context);

}  // namespace mvn

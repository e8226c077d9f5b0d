#pragma once
// The instruction forms: which operand combinations each mnemonic takes, the
// shape and operand values they make, and the evaluation of an instruction's
// operands for pass one.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "assembler/asm_arena.h"
#include "assembler/asm_context.h"
#include "assembler/asm_instruction.h"
#include "assembler/operands.h"
#include "common/error.h"

namespace mvn {

// An instruction, or none after a reported error.
using AsmFormResult = Result<std::optional<AsmInstruction>>;

// The instruction statement at the front of the lookahead, mnemonic first:
// reads the mnemonic and its operands and applies the forms in their order.
// The statement parser calls it after its directives; tokens after a complete
// instruction are left for pass one.
AsmFormResult parseAsmInstruction(AsmArena& allocator, AsmContext& context);

AsmFormResult buildLdInstruction(AsmArena& allocator, AsmContext& context, std::uint32_t line,
                                 const std::optional<AsmOperand>& d, const std::optional<AsmOperand>& s);
AsmFormResult buildArithPairInstruction(AsmArena& allocator, AsmContext& context, std::uint32_t line,
                                        std::string_view mnemonic, const std::optional<AsmOperand>& d,
                                        const std::optional<AsmOperand>& s);
AsmFormResult buildJumpInstruction(AsmArena& allocator, AsmContext& context, std::uint32_t line,
                                   std::string_view mnemonic, const std::optional<AsmOperand>& d,
                                   const std::optional<AsmOperand>& s);

// Every operand value of the instruction, evaluated and reported (undefined
// labels, "Relative jump out of range"); nothing when one is not known yet or
// the sink already holds an error.
Result<std::optional<std::vector<std::int64_t>>> evaluateInstructionOperands(const AsmInstruction& instruction,
                                                                             AsmArena& allocator, DiagnosticSink& sink);

}  // namespace mvn

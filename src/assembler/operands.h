#pragma once
// The operand parser: one instruction operand read from the token lookahead and
// classified by its part of the instruction shape ("A", "(HL)", "(IX+N)",
// "(NN)", "expr"), with the small operand helpers the instruction forms share.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assembler/asm_arena.h"
#include "assembler/asm_context.h"
#include "assembler/asm_expr.h"
#include "common/error.h"

namespace mvn {

struct AsmOperand {
  std::string_view shape;         // static text: a register name, "(HL)", "(IX+N)", "(NN)", "expr", ...
  AsmExpr* expression = nullptr;  // for "expr", "(NN)", "(IX+N)" and "(IY+N)"
  bool hasExpression = false;
};

// The names that form a plain register operand; "C" is register and condition.
inline constexpr std::array<std::string_view, 27> AsmRegisterNames = {
    "A",  "B",  "C",  "D",  "E",  "H",  "L", "I",  "R",  "IXH", "IXL", "IYH", "IYL", "SP",
    "BC", "DE", "HL", "IX", "IY", "AF", "Z", "NZ", "NC", "PO",  "PE",  "P",   "M"};

using NameList = std::span<const std::string_view>;
using NameInit = std::initializer_list<std::string_view>;

// Reads one operand. No operand (nullopt) means a syntax error was reported;
// fails with UnexpectedToken/UnexpectedEof when a register indirection lacks
// its closing bracket, and with what the expression parser returns.
Result<std::optional<AsmOperand>> parseAsmOperand(AsmArena& allocator, AsmContext& context);

// "None" without an operand, "N" for a plain expression, else the shape.
std::string_view operandDisplayName(const std::optional<AsmOperand>& operand);

// Present, without expression, and its shape is one of `names`.
bool isRegisterOperandIn(const std::optional<AsmOperand>& operand, NameList names);
inline bool isRegisterOperandIn(const std::optional<AsmOperand>& operand, NameInit names) {
  return isRegisterOperandIn(operand, NameList(names.begin(), names.size()));
}

// The expression of an operand whose shape is one of `shapes`; nullptr otherwise.
AsmExpr* operandExprIfShapeIn(const std::optional<AsmOperand>& operand, NameList shapes);
inline AsmExpr* operandExprIfShapeIn(const std::optional<AsmOperand>& operand, NameInit shapes) {
  return operandExprIfShapeIn(operand, NameList(shapes.begin(), shapes.size()));
}

bool isOneOf(NameList names, std::string_view text);
inline bool isOneOf(NameInit names, std::string_view text) {
  return isOneOf(NameList(names.begin(), names.size()), text);
}

std::vector<AsmExpr*> valueListOf1(AsmExpr* e);
std::vector<AsmExpr*> valueListOf2(AsmExpr* e1, AsmExpr* e2);

AsmExpr* makeBinaryExpr(AsmArena& allocator, std::uint32_t line, AsmOperator op, AsmExpr* left, AsmExpr* right);

}  // namespace mvn

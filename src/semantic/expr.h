#pragma once
// Typecasts and binary nodes: every conversion and binary operation of an
// expression is built here, typed, checked and folded once.
#include <optional>
#include <string>
#include <string_view>

#include "common/diagnostics.h"
#include "semantic/fold.h"

namespace mvn {

Result<AstNode*> makeTypecast(DiagnosticSink& sink, Arena& arena, AstNode* node, TypeCode target,
                              std::uint32_t line, std::string_view file);
// The parser's entry: none stays none, poison stays poison.
Result<AstNode*> castNode(CompileContext& ctx, TypeCode target, AstNode* node, std::uint32_t line);
Result<AstNode*> makeBinary(CompileContext& ctx, std::uint32_t line, BinaryOp op, AstNode* left, AstNode* right,
                            FoldFunction fold, std::optional<TypeCode> resultType);

// The errors of a value that has no number in it (E313, E311).
inline constexpr std::string_view kStringIsNotAValue = "Cannot convert string to a value. Use VAL() function";
inline constexpr std::string_view kRecordIsNotAValue = "A whole record value cannot be used where this type is expected";

std::string_view binaryOpName(BinaryOp op);
std::string operatorWithStringsMessage(BinaryOp op);
std::string arrayTypeMismatchMessage(std::string_view name);
Status conversionWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view file);

}  // namespace mvn

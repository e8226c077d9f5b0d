#pragma once
// The expression nodes the parser builds itself: unary operations, builtin
// function calls and constant-expression wrappers, folded at parse time when
// their operands are constants.
#include <cstdint>
#include <optional>
#include <span>

#include "common/error.h"
#include "frontend/fold.h"
#include "semantic/context.h"

namespace mvn {

// A warning at a line of the current file.
inline Status warnAt(CompileContext& ctx, std::uint32_t line, std::string_view text) {
  return ctx.sink.addDiagnostic(ctx.currentFile, DiagnosticKind::warning, SourcePos{0, 0, line, 0}, text);
}

// nullptr stands for "no node" in every builder's result.
Result<AstNode*> makeUnary(CompileContext& ctx, std::uint32_t line, UnaryOp op, AstNode* operand, UnaryFold fold,
                           TypeCode forcedType = TypeCode::unknown, bool useForcedType = false);
Result<AstNode*> makeConstExpr(CompileContext& ctx, std::uint32_t line, AstNode* expression);
Result<AstNode*> makeBuiltin(CompileContext& ctx, std::uint32_t line, BuiltinFunction function, UnaryFold fold,
                             std::optional<TypeCode> resultType, std::span<AstNode* const> operands);

// A `string` node holding a copy of `text`.
Result<AstNode*> makeStringNode(CompileContext& ctx, std::string_view text, std::uint32_t line);
// The text STR gives for a `number` node.
std::string formatNumberText(const AstNode& number);

}  // namespace mvn

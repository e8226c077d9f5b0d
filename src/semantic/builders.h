#pragma once
// Node builders the parser calls: blocks, sentences, numbers, arguments,
// calls, array accesses, substring assignments and field accesses.
#include <optional>
#include <span>
#include <string_view>

#include "semantic/context.h"

namespace mvn {

// True when every node is none, a nop, or a block of empty statements.
bool isEmptyBlock(std::span<AstNode* const> nodes);

Result<AstNode*> makeBlock(CompileContext& ctx, std::span<AstNode* const> statements);
Result<AstNode*> makeSentence(CompileContext& ctx, SourcePos start, SentenceKind kind,
                              std::span<AstNode* const> children, bool newline);
// A record value stored into a variable, a field or an element: the copy
// releases and retains string blocks through the target's storage, so the
// variable (or array) holding it keeps that storage even when nothing reads it.
Result<AstNode*> makeRecordCopy(CompileContext& ctx, SourcePos start, AstNode* target, AstNode* value);
Result<AstNode*> makeNumber(CompileContext& ctx, NumberValue value, std::uint32_t line, std::optional<TypeCode> type);
Result<AstNode*> makeArgument(CompileContext& ctx, AstNode* value, std::uint32_t line, std::string_view keyword);
// SyntaxError when a value is missing (its error was reported already).
Result<AstNode*> makeArgList(CompileContext& ctx, std::span<AstNode* const> values,
                             std::span<const std::string_view> keywords, std::uint32_t line);
// `list` may be none, a single argument or an arg_list; the arguments given
// are appended to it.
Result<AstNode*> appendArgument(CompileContext& ctx, AstNode* list, AstNode* argument, AstNode* more = nullptr);
Result<AstNode*> makeCall(CompileContext& ctx, std::string_view name, std::uint32_t line, AstNode* args);
Result<AstNode*> makeCallStatement(CompileContext& ctx, std::uint32_t line, AstNode* expression);
Result<AstNode*> makeArrayAccess(CompileContext& ctx, std::string_view name, std::uint32_t line, AstNode* indexes);

struct SubstringRange {
  AstNode* lower = nullptr;
  AstNode* upper = nullptr;
  bool present = false;
};
Result<AstNode*> makeLetArraySubstr(CompileContext& ctx, std::string_view name, std::uint32_t line, AstNode* indexes,
                                    SubstringRange range, AstNode* value);
Result<AstNode*> makeFieldAccess(CompileContext& ctx, AstNode* record, std::uint32_t offset, const RecordType* type,
                                 std::span<const std::string_view> path, std::uint32_t line);

}  // namespace mvn

#pragma once
// The expression parser: precedence climbing over binary operators, the
// postfix forms "." and "(...)", primaries and the builtin functions, and the
// small token helpers that statement handlers share.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "frontend/parser.h"
#include "semantic/context.h"

namespace mvn {

// Nesting of parseExpression beyond this is refused with error 344.
inline constexpr std::uint32_t MaxExpressionDepth = 500;

// Every operand nests at a level; a token of level 0 ends an operator chain.
std::uint32_t tokenPrecedence(const Token& token);
Result<std::uint32_t> peekPrecedence(ParserState& p);
// One of the eleven operator keywords (MOD, AND, OR, ...).
BinaryOp keywordBinaryOp(std::string_view text);

// nullptr stands for "no node" in the results below.
Result<AstNode*> parseExpression(ParserState& p, std::uint32_t minPrecedence = 0);
Result<AstNode*> parseOperatorChain(ParserState& p, AstNode* left, std::uint32_t minPrecedence);

struct ParsedArgument {
  AstNode* value = nullptr;
  std::string_view keyword;  // empty for a positional argument
};
// An `arg_list`, or a `poison` node when an argument is poison.
Result<AstNode*> parseArgumentList(ParserState& p);
Result<ParsedArgument> parseArgument(ParserState& p);
Result<AstNode*> parsePositionalArgument(ParserState& p);

// Consumes and returns the front token when it has one of the kinds (one to three).
Result<Token> expectOneOfTokens(ParserState& p, std::initializer_list<TokenKind> kinds);
bool peekKeyword(ParserState& p, std::string_view word);
// The type name after AS, as written.
Result<std::string_view> parseTypeName(ParserState& p);
// END with its optional exit code (0 when none is written).
Result<AstNode*> parseEndStatement(ParserState& p);
// INK, PAPER, ... as the statement kind of their attribute statement.
SentenceKind attributeSentenceKind(std::string_view keyword);

// The first operand of an expression; `first` is already consumed. No node
// without an error means that the token cannot begin an operand.
Result<AstNode*> parsePrimary(ParserState& p, const Token& first);
Result<AstNode*> parseBuiltinArgument(ParserState& p);
// Whether the token can begin the operand of a call written without parentheses.
bool isBuiltinFunction(const Token& token);
std::optional<TypeCode> resolveTypeCode(std::string_view text);
Status subNotFunctionError(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name);

// A name followed by a parenthesised list: a call, an array element, one
// character of a string or the whole string.
Result<AstNode*> makeCallOrIndex(CompileContext& ctx, std::string_view name, std::uint32_t line, AstNode* args);
// SyntaxError when a bound is missing or cannot be made a uinteger.
Result<AstNode*> makeStrSlice(CompileContext& ctx, std::uint32_t line, AstNode* string, AstNode* lower,
                              AstNode* upper);
// The optional index after a record field that is an array.
Result<AstNode*> indexArrayField(ParserState& p, AstNode* node, std::string_view field, std::uint32_t line);

std::string arrayFieldRangeMessage(std::string_view name, std::int64_t index, std::uint64_t last);
std::string arrayDimensionsMessage(std::string_view name, std::uint64_t declared, std::uint64_t given);

}  // namespace mvn

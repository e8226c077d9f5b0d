#pragma once
// The statement parser: the dispatcher, the program's statement loop and one
// handler per statement. Every handler takes the parser with its keyword still
// at the front of the queue and returns a node, none, or an error; SyntaxError
// means the problem was reported and the caller skips the rest of the line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "frontend/parser.h"
#include "semantic/context.h"

namespace mvn {

// Block statements nested deeper than this are refused (code 344), so no
// input can exhaust the stack.
inline constexpr std::uint32_t MaxStatementDepth = 100;

Result<AstNode*> parseStatement(ParserState& p);

// The front end's statement loop over the whole queue: statements of one line
// are joined by ":", a syntax error drops the rest of its line (and the
// statements already parsed on it). `enable_break` adds CHKBREAK sentences.
// Returns the program's statements in order.
Result<NodeList> parseProgram(ParserState& p);

// Assignments, and SUB calls used as statements.
Result<AstNode*> parseLet(ParserState& p);

// #pragma lines and the option stacks.
enum class PragmaOutcome : std::uint8_t { done, unknown, cliOnly, notPushable, stackEmpty };
Result<AstNode*> parsePragma(ParserState& p);
PragmaOutcome pushPragmaOption(CompileContext& ctx, std::string_view name);
PragmaOutcome popPragmaOption(CompileContext& ctx, std::string_view name);
std::optional<bool> parseBoolValue(std::string_view text);
bool cliOnlyOption(std::string_view name);

// Device and graphics statements.
Result<AstNode*> parseCls(ParserState& p);
Result<AstNode*> parseError(ParserState& p);
Result<AstNode*> parseStop(ParserState& p);
Result<AstNode*> parseOut(ParserState& p);
Result<AstNode*> parsePoke(ParserState& p);
Result<AstNode*> parsePause(ParserState& p);
Result<AstNode*> parseBeep(ParserState& p);
Result<AstNode*> parseRandomize(ParserState& p);
Result<AstNode*> parsePlot(ParserState& p);
Result<AstNode*> parseDraw(ParserState& p);
Result<AstNode*> parseCircle(ParserState& p);
Result<AstNode*> parseAttributeModifiers(ParserState& p);
SentenceKind attributeTempKind(std::string_view keyword);

// Data and tape statements, labels and routine scopes.
Result<AstNode*> parseLoadVerify(ParserState& p);
Result<AstNode*> parseSave(ParserState& p);
Result<AstNode*> parseRestore(ParserState& p);
Result<AstNode*> parseRead(ParserState& p);
Result<AstNode*> parseData(ParserState& p);
// The label a jump or RESTORE names; none after a reported clash.
Result<AstNode*> referenceLabel(ParserState& p, std::string_view name, std::uint32_t line, const Scope* only = nullptr);
Status openFunctionScope(SymbolTable& table, Arena& arena, std::string_view name);
Result<std::uint64_t> closeFunctionScope(SymbolTable& table, Arena& arena, DiagnosticSink& sink, std::string_view file,
                                         bool warnUnusedParameters, std::uint8_t optLevel, bool withBounds);

// Control flow.
Result<AstNode*> parseIf(ParserState& p);
Result<AstNode*> parseFor(ParserState& p);
Result<AstNode*> parseWhile(ParserState& p);
Result<AstNode*> parseDo(ParserState& p);
// NEXT, WEND, LOOP, ELSE or ELSEIF with no block of theirs open: an error.
Result<AstNode*> parseCloserWithoutOpener(ParserState& p);
Result<AstNode*> parseExitContinue(ParserState& p);
Result<AstNode*> parseGo(ParserState& p);
Result<AstNode*> parseGotoGosub(ParserState& p);
Result<AstNode*> parseOn(ParserState& p);

// DIM, CONST, REDIM, ERASE and the type clause.
Result<AstNode*> parseDim(ParserState& p);
Result<AstNode*> parseRedim(ParserState& p);
Result<AstNode*> parseErase(ParserState& p);
Result<DeclaredType> parseAsClause(ParserState& p);

// PRINT and RETURN.
Result<AstNode*> parsePrint(ParserState& p);
Result<AstNode*> parsePrintItem(ParserState& p);
Result<AstNode*> parseReturn(ParserState& p);

// SUB, FUNCTION and DECLARE; parameter lists.
Result<AstNode*> parseSubFunction(ParserState& p, bool forward);
Result<AstNode*> parseParameterList(ParserState& p);
Status appendParameter(Arena& arena, AstNode* paramList, AstNode* parameter);
void pushFunctionStack(ParserState& p, AstNode* routine);
void popFunctionStack(ParserState& p);

// MODULE, PRIVATE/PUBLIC, USE and FROM .. USE.
Result<AstNode*> parseModule(ParserState& p);
Result<AstNode*> parseVisibility(ParserState& p, std::string_view keyword, bool isPrivate);
Result<AstNode*> parseUse(ParserState& p);
Result<AstNode*> parseFromUse(ParserState& p);
Status importIntoScope(CompileContext& ctx, std::string_view name, AstNode* symbol, std::uint32_t line);

// TYPE blocks and constructors.
Result<AstNode*> parseTypeBlock(ParserState& p);
Result<AstNode*> parseConstructorStatement(ParserState& p);

}  // namespace mvn

/*
 * Turns the token stream into statement nodes. parseStatement limits the nesting and
 * dispatchStatement picks a handler by the first token; parseProgram drives this for the top level
 * and parseBodyStatement for the inside of blocks. A null node means that the statement adds
 * nothing to the tree. A SyntaxError costs the rest of the line and parsing goes on, while other
 * errors stop it. Labels, inline assembly, hash lines and attribute statements are handled here,
 * along with the function stack and scope helpers that routine parsing shares.
 */
#include "frontend/statements.h"

#include <array>

#include "common/text.h"
#include "frontend/messages.h"
#include "frontend/stmt_support.h"
#include "semantic/builders.h"
#include "semantic/declare.h"
#include "semantic/expr.h"
#include "semantic/resolve.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {
namespace {

// Whether the lexer read the token in its hash-line state: a "#" is the
// nearest byte before it on its line that is not blank.
bool onHashLine(const ParserState& p, const Token& t) {
  std::string_view text = p.lexer.text;
  // Clamped, so a token that claims to start beyond the text cannot index outside it.
  std::size_t i = std::min<std::size_t>(t.start, text.size());
  while (i > 0) {
    char c = text[i - 1];
    if (c == ' ' || c == '\t') {
      --i;
      continue;
    }
    return c == '#';
  }
  return false;
}

// Declares the label and makes sure that a separator follows it. In "10 PRINT" no colon stands
// after the label, so one is pushed in front of PRINT, and callers that demand a separator between
// statements need no special case.
Result<AstNode*> parseLabelStatement(ParserState& p) {
  Token label = p.tokens.front();
  if (auto st = consumeToken(p); !st) return fail(st.error());
  const Token* next = peekToken(p);
  if (next && next->kind != TokenKind::NEWLINE && next->kind != TokenKind::CO) {
    Token colon;
    colon.kind = TokenKind::CO;
    colon.text = ":";
    // The made-up colon borrows the position of the token behind it. These fields are copied
    // before the push, as next refers into the token queue that the push changes.
    colon.start = next->start;
    colon.end = next->end;
    colon.line = next->line;
    colon.column = next->column;
    if (auto st = pushFrontToken(p, std::move(colon)); !st) return fail(st.error());
  }
  auto name = p.ctx.arena.texts.copy(label.text);
  if (!name) return fail(name.error());
  auto symbol = declareLabelName(p.ctx, *name, label.line);
  if (!symbol) return symbol;
  if (!*symbol) return fail(ErrorCode::SyntaxError);
  return *symbol;
}

// One name of an IN, READ or OUT annotation.
Status annotateName(ParserState& p, const Token& name, bool written) {
  AstNode* found = lookupSymbol(p.ctx.symbols, name.text);
  if (!found || isUnclassified(found->symbol()))
    return fail(errorAndFail(p, name.line, "181", msg::undeclaredIdentifier(name.text), p.lexer.fileName));
  Symbol& s = found->symbol();
  SymbolClass cls = s.cls();
  // The kind is read for symbols of class func alone; for other classes it stays unknown and has
  // no part in the tests.
  SymbolKind kind = cls == SymbolClass::func ? s.func().kind : SymbolKind::unknown;
  // An OUT name must be something that can be stored to, a variable or an array. It is marked as
  // written but not as accessed.
  if (written) {
    bool ok = cls == SymbolClass::var_ || cls == SymbolClass::array ||
              (cls == SymbolClass::func && (kind == SymbolKind::var || kind == SymbolKind::array));
    if (!ok) return fail(errorAndFail(p, name.line, "183", msg::notScalarOrArray(name.text), p.lexer.fileName));
    s.writtenByAsm = true;
    return {};
  }
  // IN and READ are wider: routines and labels pass, while constants, types and modules are
  // refused.
  bool refused = cls == SymbolClass::const_ || cls == SymbolClass::module ||
                 (cls == SymbolClass::func &&
                  (kind == SymbolKind::const_ || kind == SymbolKind::type || kind == SymbolKind::module));
  if (refused) return fail(errorAndFail(p, name.line, "182", msg::notVariableFunctionOrLabel(name.text), p.lexer.fileName));
  s.accessed = true;
  // Reading a label from assembly also counts as a use of the routines listed with it, so they are
  // marked as accessed too.
  if (cls == SymbolClass::label)
    for (AstNode* routine : s.labelInfo().routines) routine->symbol().accessed = true;
  return {};
}

// Reads the type after RETURN and stores it in the node. The innermost entry of the function stack
// must be a FUNCTION, so the clause is refused at top level and in a SUB.
Status parseReturnAnnotation(ParserState& p, const Token& word, AsmNode& node) {
  auto typeText = parseTypeName(p);
  if (!typeText) return fail(typeText.error());
  auto type = resolveTypeName(p.ctx, *typeText, word.line, false);
  if (!type) return fail(type.error());
  if (!type->present) return fail(ErrorCode::SyntaxError);
  AstNode* fn = p.functionStack.empty() ? nullptr : p.functionStack.back();
  if (!fn || fn->symbol().cls() != SymbolClass::func || fn->symbol().func().kind != SymbolKind::function)
    return fail(errorAndFail(p, word.line, "179", msg::ReturnClauseOutsideFunction, p.lexer.fileName));
  const Symbol& f = fn->symbol();
  // A return type that is absent or still unknown cannot contradict the clause and is let through.
  if (f.type.present && f.type.code != TypeCode::unknown && f.type.code != type->code) {
    std::string text = msg::returnClauseMismatch(typeName(type->code), typeName(f.type.code), f.name);
    return fail(errorAndFail(p, word.line, "180", text, p.lexer.fileName));
  }
  node.type = type->code;
  return {};
}

// A line of inline assembly without its comment, trimmed.
std::string_view asmCodeOf(std::string_view line) {
  // Holds the open quote, so a semicolon within a string does not start a comment: DEFB "a;b" ;
  // note becomes DEFB "a;b". An apostrophe opens nothing, so in ex af,af' ; swap the comment is
  // still cut off.
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"') {
      quote = c;
    } else if (c == ';') {
      line = line.substr(0, i);
      break;
    }
  }
  return trim(line, " \t\r");
}

// Reports without failing by itself; the scan goes on to later lines as long as the sink accepts
// the message.
Status asmLineError(ParserState& p, std::uint32_t line, std::string_view text) {
  return p.sink.error(p.lexer.fileName, SourcePos{0, 0, line, 1}, text);
}

// Inline assembly is spliced into the program's whole assembly text: a line
// that ends that text, leaves a PROC open or closes the compiler's own, or
// defines a runtime library label would break the program around it, not the
// block. Each is the program's mistake, said at its line.
Status checkInlineAsmLines(ParserState& p, std::string_view text, std::uint32_t firstLine) {
  std::uint32_t line = firstLine;
  // Lines of the PROCs still open, innermost last, so that one left over can be reported where it
  // began.
  std::vector<std::uint32_t> openProcs;
  // The bound includes text.size(), so an empty last line is visited as well. For "NOP\nRET", 7
  // bytes long, pos goes 0, 4, 8 and the loop ends after two lines.
  for (std::size_t pos = 0; pos <= text.size(); ++line) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view code = asmCodeOf(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    const std::size_t colon = code.find(':');
    const std::size_t blank = code.find_first_of(" \t");
    // A colon makes a label only if no blank comes before it: "loop: ret" has one, "ld a,b : ret"
    // has not.
    if (colon != std::string_view::npos && (blank == std::string_view::npos || colon < blank)) {
      std::string_view label = code.substr(0, colon);
      // The length test asks for at least one character after the prefix, and letter case makes no
      // difference.
      if (label.size() > 6 && equalsIgnoreCase(label.substr(0, 6), ".core."))
        if (auto st = asmLineError(p, line, msg::reservedRuntimeLabel(label)); !st) return st;
      // What follows the label is checked like a line of its own, so "here: END" is caught too.
      code = trim(code.substr(colon + 1), " \t");
    }
    const std::string_view word = code.substr(0, code.find_first_of(" \t"));
    if (equalsIgnoreCase(word, "END")) {
      if (auto st = asmLineError(p, line, msg::EndInsideAsm); !st) return st;
    } else if (equalsIgnoreCase(word, "PROC")) {
      if (auto st = guardStatus([&] { openProcs.push_back(line); }); !st) return st;
    } else if (equalsIgnoreCase(word, "ENDP")) {
      if (openProcs.empty()) {
        if (auto st = asmLineError(p, line, msg::EndpWithoutProcInAsm); !st) return st;
      } else {
        openProcs.pop_back();
      }
    }
  }
  for (std::uint32_t at : openProcs)
    if (auto st = asmLineError(p, at, msg::ProcWithoutEndpInAsm); !st) return st;
  return {};
}

// Builds the node for an assembly block and reads the annotations behind it, such as "; IN a, b ;
// OUT c ; RETURN ubyte". The names mark symbols and are not stored in the node; only the RETURN
// type is.
Result<AstNode*> parseAsmStatement(ParserState& p) {
  Token block = p.tokens.front();
  if (auto st = consumeToken(p); !st) return fail(st.error());
  auto text = p.ctx.arena.texts.copy(block.text);
  if (!text) return fail(text.error());
  auto file = currentFileText(p.ctx);
  if (!file) return fail(file.error());
  AsmNode asmNode{*text, *file, block.line, false, std::nullopt};
  // Mistakes found in the lines are reported without ending the statement, so the annotations are
  // still read.
  if (auto st = checkInlineAsmLines(p, block.text, block.line); !st) return fail(st.error());
  while (frontIsKind(p, TokenKind::SC)) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto word = expectOneOfTokens(p, {TokenKind::ID});
    if (!word) return fail(word.error());
    if (word->text == "RETURN") {
      if (auto st = parseReturnAnnotation(p, *word, asmNode); !st) return fail(st.error());
      continue;
    }
    bool written = word->text == "OUT";
    if (!written && word->text != "IN" && word->text != "READ") return fail(reportUnexpectedToken(p, &*word));
    for (;;) {
      const Token* t = peekToken(p);
      if (!t || (t->kind != TokenKind::ID && t->kind != TokenKind::ARRAY_ID)) return fail(reportUnexpectedToken(p, t));
      // Copied since t refers to the token about to be consumed, while annotateName needs its text
      // and line.
      Token name = *t;
      if (auto st = consumeToken(p); !st) return fail(st.error());
      if (auto st = annotateName(p, name, written); !st) return fail(st.error());
      if (!frontIsKind(p, TokenKind::COMMA)) break;
      if (auto st = consumeToken(p); !st) return fail(st.error());
    }
  }
  return newNode(p.ctx.arena, std::move(asmNode));
}

Result<AstNode*> parseHashLine(ParserState& p, const Token& word) {
  if (equalsIgnoreCase(word.text, "pragma")) return parsePragma(p);
  bool init = equalsIgnoreCase(word.text, "INIT");
  if (auto w = expectToken(p, TokenKind::ID); !w) return fail(w.error());
  if (init) {
    // The preprocessor writes a plain routine name bare and any other name
    // quoted, so both forms name the routine.
    if (auto name = expectOneOfTokens(p, {TokenKind::ID, TokenKind::STRC}); !name) return fail(name.error());
    return nullptr;
  }
  auto file = expectToken(p, TokenKind::STRC);
  if (!file) return fail(file.error());
  // A file asked for twice is listed once, and the site kept is that of the first request.
  for (std::string_view known : p.ctx.requiredFiles)
    if (known == file->text) return nullptr;
  auto text = p.ctx.arena.texts.copy(file->text);
  if (!text) return fail(text.error());
  auto where = p.ctx.arena.texts.copy(p.lexer.fileName);
  if (!where) return fail(where.error());
  // Both lists grow together, so entry i of requireSites tells where entry i of requiredFiles was
  // requested.
  auto st = guardStatus([&] {
    p.ctx.requiredFiles.push_back(*text);
    p.ctx.requireSites.push_back({*where, file->line});
  });
  if (!st) return fail(st.error());
  return nullptr;
}

// The rule that a file declaring a MODULE holds nothing else at top level.
Status checkTopLevelContent(ParserState& p, const Token& t) {
  // Statements inside a routine scope or a PRIVATE or PUBLIC block are not top-level content and
  // leave the record alone.
  if (!inGlobalScope(p.ctx.symbols) || !p.ctx.privacyStack.empty()) return {};
  auto file = p.ctx.arena.texts.copy(p.lexer.fileName);
  if (!file) return fail(file.error());
  // Indexing creates the record on first use, so the flag is kept even when no MODULE has been
  // seen in the file yet. The error is raised here if the module name is already known.
  auto record = guardAlloc([&]() -> ModuleFileRecord* { return &p.ctx.moduleFiles[*file]; });
  if (!record) return fail(record.error());
  (*record)->hasOtherTopLevel = true;
  if ((*record)->moduleName.empty()) return {};
  return fail(errorAndFail(p, t.line, "115", msg::moduleFileHasOtherContent((*record)->moduleName), p.lexer.fileName));
}

// Serves the statements that take a single value, from ITALIC to INVERSE. The value is cast to
// ubyte, and the word that was read selects the sentence kind.
Result<AstNode*> parseAttributeStatement(ParserState& p) {
  auto word = expectToken(p, TokenKind::ID);
  if (!word) return fail(word.error());
  auto value = parseExpression(p, 0);
  if (!value) return value;
  auto cast = castNode(p.ctx, TypeCode::ubyte, *value, word->line);
  if (!cast) return cast;
  if (!*cast) return fail(ErrorCode::SyntaxError);
  AstNode* children[] = {*cast};
  return makeSentence(p.ctx, tokenPos(*word), attributeSentenceKind(word->text), children, false);
}

using Handler = Result<AstNode*> (*)(ParserState&);

// Ties a statement word to the function that parses it; dispatchStatement walks the rows in order.
struct DispatchRow {
  std::string_view word;
  Handler handler;
};

Result<AstNode*> parseDefinition(ParserState& p) { return parseSubFunction(p, false); }
// The word has to go first, as parseSubFunction expects SUB or FUNCTION at the front.
Result<AstNode*> parseDeclare(ParserState& p) {
  if (auto d = expectKeyword(p, "DECLARE"); !d) return fail(d.error());
  return parseSubFunction(p, true);
}
Result<AstNode*> parsePrivate(ParserState& p) { return parseVisibility(p, "PRIVATE", true); }
Result<AstNode*> parsePublic(ParserState& p) { return parseVisibility(p, "PUBLIC", false); }

// In the order the words are compared.
constexpr std::array<DispatchRow, 58> kDispatch{{
    {"SUB", parseDefinition},      {"FUNCTION", parseDefinition},  {"DECLARE", parseDeclare},
    {"MODULE", parseModule},       {"TYPE", parseTypeBlock},       {"CONSTRUCTOR", parseConstructorStatement},
    {"PRIVATE", parsePrivate},     {"PUBLIC", parsePublic},        {"USE", parseUse},
    {"FROM", parseFromUse},        {"RETURN", parseReturn},        {"PRINT", parsePrint},
    {"DIM", parseDim},             {"CONST", parseDim},            {"REDIM", parseRedim},
    {"ERASE", parseErase},         {"GOTO", parseGotoGosub},       {"GOSUB", parseGotoGosub},
    {"ON", parseOn},               {"GO", parseGo},                {"IF", parseIf},
    {"WHILE", parseWhile},         {"FOR", parseFor},              {"DO", parseDo},
    {"EXIT", parseExitContinue},   {"CONTINUE", parseExitContinue}, {"PLOT", parsePlot},
    {"DRAW", parseDraw},           {"CIRCLE", parseCircle},        {"CLS", parseCls},
    {"RANDOMIZE", parseRandomize}, {"BEEP", parseBeep},            {"PAUSE", parsePause},
    {"POKE", parsePoke},           {"OUT", parseOut},              {"DATA", parseData},
    {"READ", parseRead},           {"RESTORE", parseRestore},      {"SAVE", parseSave},
    {"LOAD", parseLoadVerify},     {"VERIFY", parseLoadVerify},    {"STOP", parseStop},
    {"ERROR", parseError},         {"END", parseEndStatement},     {"ITALIC", parseAttributeStatement},
    {"BOLD", parseAttributeStatement}, {"INK", parseAttributeStatement}, {"PAPER", parseAttributeStatement},
    {"BORDER", parseAttributeStatement}, {"BRIGHT", parseAttributeStatement}, {"FLASH", parseAttributeStatement},
    {"OVER", parseAttributeStatement}, {"INVERSE", parseAttributeStatement},
    {"NEXT", parseCloserWithoutOpener}, {"WEND", parseCloserWithoutOpener}, {"LOOP", parseCloserWithoutOpener},
    {"ELSE", parseCloserWithoutOpener}, {"ELSEIF", parseCloserWithoutOpener},
}};

// Chooses the parser for the next statement. A colon or newline gives a null node and stays in the
// queue, because the caller's loop deals with separators. Handlers found through the table still
// see their own keyword at the front.
Result<AstNode*> dispatchStatement(ParserState& p) {
  if (auto st = fillLookahead(p, 1); !st) return fail(st.error());
  if (p.tokens.empty()) return nullptr;
  const Token& t = p.tokens.front();
  switch (t.kind) {
    case TokenKind::CO:
    case TokenKind::NEWLINE: return nullptr;
    case TokenKind::LABEL: return parseLabelStatement(p);
    case TokenKind::ASM: return parseAsmStatement(p);
    case TokenKind::ID: break;
    default: return parseLet(p);
  }
  Token word = t;
  // These words are special on a hash line alone; elsewhere they fall through and may be ordinary
  // names. They match in any letter case, whereas the table compares exactly.
  if (onHashLine(p, word)) {
    if (equalsIgnoreCase(word.text, "pragma") || equalsIgnoreCase(word.text, "INIT") ||
        equalsIgnoreCase(word.text, "REQUIRE"))
      return parseHashLine(p, word);
  }
  if (word.text != "MODULE")
    if (auto st = checkTopLevelContent(p, word); !st) return fail(st.error());
  for (const DispatchRow& row : kDispatch)
    if (word.text == row.word) return row.handler(p);
  // A word without a row in the table is no error yet; parseLet decides what to make of it.
  return parseLet(p);
}

}  // namespace

// The entry point for a single statement, reached again from within blocks. The depth limit keeps
// that recursion bounded on deeply nested input; at the limit an empty statement still passes, and
// anything else gives error 344.
Result<AstNode*> parseStatement(ParserState& p) {
  if (p.statementDepth >= MaxStatementDepth) {
    if (atStatementEnd(p)) return nullptr;
    return fail(syntaxErrorAndSkip(p, msg::StatementsNestedTooDeeply, "344"));
  }
  StatementDepthGuard guard(p.statementDepth);
  return dispatchStatement(p);
}

// The context is updated after each change so that code holding just the context sees the same
// routines. Changing p.functionStack directly would leave the two out of step.
void pushFunctionStack(ParserState& p, AstNode* routine) {
  p.functionStack.push_back(routine);
  p.ctx.functionStack = p.functionStack;
}

// Popping an empty stack does nothing, and the context is brought up to date all the same.
void popFunctionStack(ParserState& p) {
  if (!p.functionStack.empty()) p.functionStack.pop_back();
  p.ctx.functionStack = p.functionStack;
}

// Returns false when the statement was faulty and the rest of its line has been skipped; the
// caller must then not look for a separator. True also covers a statement that produced no node.
Result<bool> parseBodyStatement(ParserState& p, NodeList& statements) {
  auto node = parseStatement(p);
  if (!node) {
    if (node.error() != ErrorCode::SyntaxError) return fail(node.error());
    if (auto st = skipToNewline(p); !st) return fail(st.error());
    return false;
  }
  if (*node)
    if (auto st = guardStatus([&] { statements.push_back(*node); }); !st) return fail(st.error());
  return true;
}

// The count is how many scopes remain: with 4 open and a count of 2, two are closed. The frame
// sizes are dropped here; body() closes the routine's own scope itself to keep that figure.
Status closeScopesTo(ParserState& p, std::size_t count) {
  CompileContext& ctx = p.ctx;
  while (ctx.symbols.scopes.size() > count) {
    auto size = closeFunctionScope(ctx.symbols, ctx.arena, p.sink, p.lexer.fileName, false, ctx.optLevel,
                                   ctx.options.array_check);
    if (!size) return fail(size.error());
  }
  return {};
}

Result<NodeList> parseProgram(ParserState& p) {
  NodeList program;
  for (;;) {
    if (auto st = fillLookahead(p, 1); !st) return fail(st.error());
    if (p.tokens.empty()) break;
    if (p.tokens.front().kind == TokenKind::NEWLINE) {
      if (auto st = consumeToken(p); !st) return fail(st.error());
      continue;
    }
    // Taken before parsing, because a block statement can run over many lines and the break check
    // below belongs to the first.
    std::uint32_t line = p.tokens.front().line;
    // Collected apart from the program until the whole line has parsed. If the second statement of
    // "a = 1: b = )" fails, the first is dropped with it.
    NodeList statements;
    bool failed = false;
    for (;;) {
      auto node = parseStatement(p);
      if (!node) {
        if (node.error() != ErrorCode::SyntaxError) return fail(node.error());
        if (auto st = skipToNewline(p); !st) return fail(st.error());
        failed = true;
        break;
      }
      if (*node) {
        auto st = guardStatus([&] { statements.push_back(*node); });
        if (!st) return fail(st.error());
      }
      if (!frontIsKind(p, TokenKind::CO)) break;
      if (auto st = consumeToken(p); !st) return fail(st.error());
    }
    if (!failed) {
      auto st = guardStatus([&] { program.insert(program.end(), statements.begin(), statements.end()); });
      if (!st) return fail(st.error());
      // Adds one break check behind the statements of a line, carrying the line number. Lines that
      // gave no node get none, and neither does a line number equal to the last one checked.
      if (p.ctx.options.enable_break && !statements.empty() && line != p.ctx.lastChkbreakLine) {
        p.ctx.lastChkbreakLine = line;
        auto number = makeNumber(p.ctx, NumberValue::ofInt(line), line, TypeCode::uinteger);
        if (!number) return fail(number.error());
        AstNode* children[] = {*number};
        auto check = makeSentence(p.ctx, SourcePos{0, 0, line, 0}, SentenceKind::CHKBREAK, children, false);
        if (!check) return fail(check.error());
        auto pushed = guardStatus([&] { program.push_back(*check); });
        if (!pushed) return fail(pushed.error());
      }
    }
    // After a failed line the skipping has stopped at the newline or the end of input, so this
    // shared tail handles both outcomes.
    const Token* next = peekToken(p);
    if (!next) break;
    if (next->kind == TokenKind::NEWLINE) {
      if (auto st = consumeToken(p); !st) return fail(st.error());
      continue;
    }
    // Something other than a colon or newline follows a complete statement. The statements before
    // it have already been added to the program.
    ErrorCode reported = reportUnexpectedToken(p, next);
    if (reported != ErrorCode::SyntaxError) return fail(reported);
    if (frontIsKind(p, TokenKind::NEWLINE))
      if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  return program;
}

}  // namespace mvn

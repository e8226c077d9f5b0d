/*
 * Parses PRINT and RETURN statements into sentence nodes of the syntax tree. PRINT reads items in
 * a loop, with separator tokens deciding whether another item may follow and whether the line is
 * ended. RETURN takes the enclosing routine from the top of p.functionStack and checks its value
 * against that routine's declared type. Both use the same test for "nothing more to read here". A
 * successful Result may hold a null node, meaning there is nothing to add, while a failed Result
 * stops the statement.
 */
#include "frontend/expr_support.h"
#include "frontend/messages.h"
#include "frontend/statements.h"
#include "frontend/stmt_support.h"
#include "semantic/builders.h"
#include "semantic/expr.h"
#include "semantic/types.h"

namespace mvn {
namespace {

// Only looks at the token and leaves it unread: parsePrint still has to tell a separator from the
// end of the statement. End of input counts as an end too.
bool endsPrintItem(const Token* t) {
  return !t || t->kind == TokenKind::NEWLINE || t->kind == TokenKind::CO || t->kind == TokenKind::SC ||
         t->kind == TokenKind::COMMA;
}

// Wraps one expression in a typecast to ubyte. Poison passes through uncast, and a null from the
// expression or the cast becomes SyntaxError, so callers can use a successful result without a
// null check.
Result<AstNode*> ubyteValue(ParserState& p, std::uint32_t line) {
  auto e = parseExpression(p, 0);
  if (!e) return e;
  if (!*e) return fail(ErrorCode::SyntaxError);
  if ((*e)->is(NodeKind::poison)) return e;
  auto cast = makeTypecast(p.ctx.sink, p.ctx.arena, *e, TypeCode::ubyte, line, p.ctx.currentFile);
  if (!cast) return cast;
  if (!*cast) return fail(ErrorCode::SyntaxError);
  return cast;
}

bool isAttributeWord(std::string_view w) {
  for (std::string_view a : {"BOLD", "ITALIC", "INK", "PAPER", "BORDER", "BRIGHT", "FLASH", "OVER", "INVERSE"})
    if (w == a) return true;
  return false;
}

// Relies on the order of TypeCode: the codes from byte to float_ must stay contiguous and numeric.
// An expression without a known type counts as not numeric.
bool isNumericStatic(const AstNode* e) {
  auto t = nodeType(e);
  return t && ((*t >= TypeCode::byte && *t <= TypeCode::float_) || *t == TypeCode::boolean);
}

}  // namespace

Result<AstNode*> parsePrintItem(ParserState& p) {
  const Token* t = peekToken(p);
  if (endsPrintItem(t)) return nullptr;
  if (t->kind == TokenKind::ID && (t->text == "AT" || t->text == "TAB" || isAttributeWord(t->text))) {
    // Copied because the word's text and line are still needed after the token is consumed.
    Token word = *t;
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto first = ubyteValue(p, word.line);
    if (!first) return first;
    if (word.text == "AT") {
      // This comma belongs to AT and is consumed here, so in "AT 3,5" parsePrint does not see it
      // as an item separator.
      if (auto c = expectToken(p, TokenKind::COMMA); !c) return fail(c.error());
      auto column = ubyteValue(p, word.line);
      if (!column) return column;
      AstNode* children[] = {*first, *column};
      return makeSentence(p.ctx, tokenPos(word), SentenceKind::PRINT_AT, children, false);
    }
    AstNode* children[] = {*first};
    SentenceKind kind = word.text == "TAB" ? SentenceKind::PRINT_TAB : attributeTempKind(word.text);
    return makeSentence(p.ctx, tokenPos(word), kind, children, false);
  }
  std::uint32_t line = t->line;
  auto e = parseExpression(p, 0);
  if (!e || !*e || (*e)->is(NodeKind::poison)) return e;
  auto type = nodeType(*e);
  if (type == TypeCode::boolean) {
    auto cast = makeTypecast(p.ctx.sink, p.ctx.arena, *e, TypeCode::ubyte, line, p.ctx.currentFile);
    if (!cast) return cast;
    if (!*cast) return fail(ErrorCode::SyntaxError);
    return cast;
  }
  // A record has no printable form; the poison node is non-null, so parsePrint still treats the
  // item as present.
  if (type == TypeCode::record) {
    if (auto st = errorAt(p, line, "177", msg::WholeRecordPrinted); !st) return fail(st.error());
    return poisonNode(p.ctx, line);
  }
  return e;
}

Result<AstNode*> parsePrint(ParserState& p) {
  auto kw = expectKeyword(p, "PRINT");
  if (!kw) return fail(kw.error());
  auto first = parsePrintItem(p);
  if (!first) return first;
  NodeList children;
  if (*first) children.push_back(*first);
  // Records whether the text ends without a trailing separator: "PRINT a" and "PRINT a;b" leave it
  // true, "PRINT a;" makes it false because the item after the separator is empty.
  bool eol = true;
  for (;;) {
    const Token* t = peekToken(p);
    if (!t || (t->kind != TokenKind::SC && t->kind != TokenKind::COMMA)) break;
    bool comma = t->kind == TokenKind::COMMA;
    if (auto st = consumeToken(p); !st) return fail(st.error());
    if (comma) {
      // A comma leaves its own node among the children, so "PRINT a,b" yields a, PRINT_COMMA, b.
      // The other separator leaves no node.
      auto mark = makeSentence(p.ctx, SourcePos{0, 0, p.lexer.line, 0}, SentenceKind::PRINT_COMMA, {}, false);
      if (!mark) return mark;
      children.push_back(*mark);
    }
    auto item = parsePrintItem(p);
    if (!item) return item;
    eol = *item != nullptr;
    if (*item) children.push_back(*item);
  }
  return makeSentence(p.ctx, tokenPos(*kw), SentenceKind::PRINT, children, eol);
}

Result<AstNode*> parseReturn(ParserState& p) {
  auto kw = expectKeyword(p, "RETURN");
  if (!kw) return fail(kw.error());
  AstNode* routine = p.functionStack.empty() ? nullptr : p.functionStack.back();
  // Reports and then succeeds with null, so parsing goes on after a misplaced RETURN.
  auto report = [&](std::string_view code, std::string_view text) -> Result<AstNode*> {
    if (auto st = errorAt(p, kw->line, code, text); !st) return fail(st.error());
    return nullptr;
  };
  auto build = [&](std::span<AstNode* const> children) {
    return makeSentence(p.ctx, tokenPos(*kw), SentenceKind::RETURN, children, false);
  };
  if (endsPrintItem(peekToken(p))) {
    if (!routine) return build({});
    const Symbol& s = routine->symbol();
    if (s.cls() == SymbolClass::func && s.func().kind == SymbolKind::sub) {
      // The symbol's own node is preferred; the node on the stack is the fallback when that is
      // null.
      AstNode* children[] = {s.node ? s.node : routine};
      return build(children);
    }
    return report("175", msg::FunctionMustReturnValue);
  }
  // The value is parsed before the routine is checked, so its tokens are consumed even when the
  // RETURN is then rejected.
  auto e = parseExpression(p, 0);
  if (!e) return e;
  if (!*e) return fail(ErrorCode::SyntaxError);
  if (!routine) return report("170", msg::ReturnOutOfFunction);
  if ((*e)->is(NodeKind::poison)) return nullptr;
  const Symbol& s = routine->symbol();
  // An unknown class, an unknown kind or an absent return type gives null without a report, since
  // there is nothing to check the value against.
  if (s.cls() == SymbolClass::unknown) return nullptr;
  if (s.cls() != SymbolClass::func) return report("171", msg::SubsCannotReturnValue);
  SymbolKind kind = s.func().kind;
  if (kind == SymbolKind::unknown) return nullptr;
  if (kind != SymbolKind::function) return report("171", msg::SubsCannotReturnValue);
  if (!s.type.present) return nullptr;
  AstNode* self = s.node ? s.node : routine;
  if (s.type.code == TypeCode::record) {
    // Record types are compared by identity: two types with the same fields still do not match.
    if (nodeType(*e) != TypeCode::record || recordTypeOf(*e) != s.type.record)
      return report("172", msg::ReturnRecordMismatch);
    AstNode* children[] = {self, *e};
    return build(children);
  }
  // The cast below cannot cross between numbers and strings, so both mismatches are reported
  // first: 173 for a number in a string function, 174 for the reverse.
  bool numeric = isNumericStatic(*e);
  if (numeric && s.type.code == TypeCode::string) return report("173", msg::ReturnNumericFromString);
  if (!numeric && s.type.code != TypeCode::string) return report("174", msg::ReturnStringFromNumeric);
  auto cast = castNode(p.ctx, s.type.code, *e, kw->line);
  if (!cast) return cast;
  if (!*cast) return nullptr;
  AstNode* children[] = {self, *cast};
  return build(children);
}

}  // namespace mvn

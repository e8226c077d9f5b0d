/*
 * Parses the device and drawing statements, each handler consuming its own keyword, reading
 * operands from the token stream in source order and building one sentence node. Operands pass
 * through a shared helper that parses an expression and converts it to the type the statement
 * fixes, so the children of a node already have their final types. PLOT, DRAW and CIRCLE run
 * through one routine, and ERROR and STOP meet in another that turns the written number into a
 * code. Tokens are consumed as the parse goes on and are not put back on failure, so the first
 * failing step returns its error at once.
 */
#include <vector>

#include "frontend/statements.h"
#include "frontend/stmt_support.h"
#include "semantic/builders.h"
#include "semantic/expr.h"
#include "semantic/fold.h"

namespace mvn {
namespace {

// One operand converted to `type` at the keyword's line; a missing operand
// or failed conversion is a syntax error already reported.
Result<AstNode*> operand(ParserState& p, TypeCode type, std::uint32_t line) {
  // Minimum level 0 takes in a whole expression; it ends at the first token that is no operator,
  // such as the comma between two operands.
  auto e = parseExpression(p, 0);
  if (!e) return e;
  if (!*e) return fail(ErrorCode::SyntaxError);
  auto cast = castNode(p.ctx, type, *e, line);
  if (!cast) return cast;
  if (!*cast) return fail(ErrorCode::SyntaxError);
  return cast;
}

// Drops the comma token and keeps only success or failure, so callers can chain it between two
// operands.
Status comma(ParserState& p) {
  auto t = expectToken(p, TokenKind::COMMA);
  return t ? Status{} : fail(t.error());
}

// n - 1 of ERROR and STOP, folded when n is a constant.
Result<AstNode*> reportCode(ParserState& p, const Token& kw, SentenceKind kind, AstNode* n) {
  // The cast comes before the subtraction, so the operand n is already a ubyte when the binary
  // node is built.
  auto cast = castNode(p.ctx, TypeCode::ubyte, n, kw.line);
  if (!cast) return cast;
  if (!*cast) return fail(ErrorCode::SyntaxError);
  auto one = makeNumber(p.ctx, NumberValue::ofInt(1), kw.line, std::nullopt);
  if (!one) return one;
  // A bare STOP arrives here with 9 and so gets 9 - 1 = 8; ERROR 3 gets 2.
  auto code = makeBinary(p.ctx, kw.line, BinaryOp::MINUS, *cast, *one, foldFunctionFor(BinaryOp::MINUS), std::nullopt);
  if (!code) return code;
  if (!*code) return fail(ErrorCode::SyntaxError);
  AstNode* children[] = {*code};
  return sentenceAt(p, kw, kind, children);
}

// Accepts six words only. ITALIC, BOLD and BORDER have rows in attributeTempKind but do not start
// a modifier here.
bool isModifierWord(const Token* t) {
  if (!t || t->kind != TokenKind::ID) return false;
  for (std::string_view w : {"OVER", "INVERSE", "INK", "PAPER", "BRIGHT", "FLASH"})
    if (t->text == w) return true;
  return false;
}

// The operands of PLOT, DRAW and CIRCLE with the modifier list after them.
Result<AstNode*> graphics(ParserState& p, std::string_view keyword, TypeCode type) {
  auto kw = expectKeyword(p, keyword);
  if (!kw) return fail(kw.error());
  AstNode* modifiers = nullptr;
  // Modifiers stand between the keyword and the first operand, so they must be read before the
  // operand loop; otherwise INK would be parsed as part of an expression.
  if (isModifierWord(peekToken(p))) {
    auto m = parseAttributeModifiers(p);
    if (!m) return m;
    modifiers = *m;
  }
  NodeList children;
  // The comma is demanded before each operand except the first, so a count of 3 means two commas.
  std::size_t count = keyword == "CIRCLE" ? 3 : 2;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0)
      if (auto st = comma(p); !st) return fail(st.error());
    auto e = operand(p, type, kw->line);
    if (!e) return e;
    children.push_back(*e);
  }
  SentenceKind kind = keyword == "PLOT" ? SentenceKind::PLOT : keyword == "DRAW" ? SentenceKind::DRAW : SentenceKind::CIRCLE;
  // A second comma is what tells the two forms of DRAW apart: DRAW 10, 20 stays DRAW with two
  // operands, while DRAW 10, 20, 1 becomes DRAW3 with a float_ third operand.
  if (keyword == "DRAW" && frontIsKind(p, TokenKind::COMMA)) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto angle = operand(p, TypeCode::float_, kw->line);
    if (!angle) return angle;
    children.push_back(*angle);
    kind = SentenceKind::DRAW3;
  }
  // Modifiers were parsed first but go in as the last child, so operand positions do not shift:
  // PLOT has two children without modifiers and three with them.
  if (modifiers) children.push_back(modifiers);
  return sentenceAt(p, *kw, kind, children);
}

// POKE (address, value): the "(" encloses both operands when a "," stands
// at its depth before the matching ")".
Result<bool> pokeIsEnclosed(ParserState& p) {
  // The scan starts on the "(" itself, which brings depth to 1. In (a, 5) the comma is met at
  // depth 1, giving true. In (a), 5 the ")" at depth 1 comes first, giving false. In (b(1, 2)), 5
  // the inner comma is at depth 2 and is passed over.
  std::size_t depth = 0;
  // Only peeks, at 100 tokens at most; a longer address without a deciding token counts as not
  // enclosed.
  for (std::size_t i = 0; i < 100; ++i) {
    const Token* t = tokenAt(p, i);
    if (!t) return false;
    switch (t->kind) {
      case TokenKind::LP: ++depth; break;
      case TokenKind::RP:
        if (depth == 1) return false;
        if (depth > 0) --depth;
        break;
      case TokenKind::NEWLINE:
      case TokenKind::CO: return false;
      case TokenKind::COMMA:
        if (depth == 1) return true;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace

// Maps a word to the temporary form of its attribute. A word outside the table falls back to
// INK_TMP without an error, so the caller has to check the word first.
SentenceKind attributeTempKind(std::string_view keyword) {
  struct Row {
    std::string_view word;
    SentenceKind kind;
  };
  static constexpr Row rows[] = {
      {"ITALIC", SentenceKind::ITALIC_TMP}, {"BOLD", SentenceKind::BOLD_TMP},     {"INK", SentenceKind::INK_TMP},
      {"PAPER", SentenceKind::PAPER_TMP},   {"BORDER", SentenceKind::BORDER_TMP}, {"BRIGHT", SentenceKind::BRIGHT_TMP},
      {"FLASH", SentenceKind::FLASH_TMP},   {"OVER", SentenceKind::OVER_TMP},     {"INVERSE", SentenceKind::INVERSE_TMP},
  };
  for (const Row& r : rows)
    if (keyword == r.word) return r.kind;
  return SentenceKind::INK_TMP;
}

// Reads a run such as INK 2; PAPER 6; where every modifier, the last one included, must end in a
// semicolon. One modifier is returned as its own node and any other number as a block, so callers
// must accept both shapes.
Result<AstNode*> parseAttributeModifiers(ParserState& p) {
  NodeList modifiers;
  while (isModifierWord(peekToken(p))) {
    auto word = expectToken(p, TokenKind::ID);
    if (!word) return fail(word.error());
    auto e = parseExpression(p, 0);
    if (!e) return e;
    if (auto sc = expectToken(p, TokenKind::SC); !sc) return fail(sc.error());
    if (!*e) return fail(ErrorCode::SyntaxError);
    auto cast = castNode(p.ctx, TypeCode::ubyte, *e, p.lexer.line);
    if (!cast) return cast;
    if (!*cast) return fail(ErrorCode::SyntaxError);
    AstNode* children[] = {*cast};
    // Only the line is filled in, and it is the lexer's current line after the semicolon has been
    // read, not the line stored in the word's token.
    auto m = makeSentence(p.ctx, SourcePos{0, 0, p.lexer.line, 0}, attributeTempKind(word->text), children, false);
    if (!m) return m;
    modifiers.push_back(*m);
  }
  if (modifiers.size() == 1) return modifiers.front();
  return makeBlock(p.ctx, modifiers);
}

Result<AstNode*> parseCls(ParserState& p) {
  auto kw = expectKeyword(p, "CLS");
  if (!kw) return fail(kw.error());
  return sentenceAt(p, *kw, SentenceKind::CLS, {});
}

// Unlike STOP, the number is required here, so a missing expression is an error and no default is
// used.
Result<AstNode*> parseError(ParserState& p) {
  auto kw = expectKeyword(p, "ERROR");
  if (!kw) return fail(kw.error());
  auto n = parseExpression(p, 0);
  if (!n) return n;
  if (!*n) return fail(ErrorCode::SyntaxError);
  return reportCode(p, *kw, SentenceKind::ERROR, *n);
}

Result<AstNode*> parseStop(ParserState& p) {
  auto kw = expectKeyword(p, "STOP");
  if (!kw) return fail(kw.error());
  AstNode* n = nullptr;
  const Token* t = peekToken(p);
  // A bare STOP is recognised by the token after it: end of line, colon, semicolon, comma or no
  // token at all. Anything else must begin an expression.
  if (t && t->kind != TokenKind::NEWLINE && t->kind != TokenKind::CO && t->kind != TokenKind::SC &&
      t->kind != TokenKind::COMMA) {
    auto e = parseExpression(p, 0);
    if (!e) return e;
    n = *e;
  }
  if (!n) {
    auto nine = makeNumber(p.ctx, NumberValue::ofInt(9), kw->line, std::nullopt);
    if (!nine) return nine;
    n = *nine;
  }
  return reportCode(p, *kw, SentenceKind::STOP, n);
}

Result<AstNode*> parseOut(ParserState& p) {
  auto kw = expectKeyword(p, "OUT");
  if (!kw) return fail(kw.error());
  auto port = operand(p, TypeCode::uinteger, kw->line);
  if (!port) return port;
  if (auto st = comma(p); !st) return fail(st.error());
  auto value = operand(p, TypeCode::ubyte, kw->line);
  if (!value) return value;
  AstNode* children[] = {*port, *value};
  return sentenceAt(p, *kw, SentenceKind::OUT, children);
}

// Handles an optional enclosing parenthesis, an optional type word, then address and value. The
// order matters: the parenthesis is judged and consumed first, because the type word may stand
// inside it.
Result<AstNode*> parsePoke(ParserState& p) {
  auto kw = expectKeyword(p, "POKE");
  if (!kw) return fail(kw.error());
  bool enclosed = false;
  if (frontIsKind(p, TokenKind::LP)) {
    auto e = pokeIsEnclosed(p);
    if (!e) return fail(e.error());
    enclosed = *e;
    if (enclosed)
      if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  // The type applies to the value alone and is ubyte when no word is given; the address is always
  // converted to uinteger.
  TypeCode type = TypeCode::ubyte;
  static constexpr std::pair<std::string_view, TypeCode> types[] = {
      {"BYTE", TypeCode::byte}, {"UBYTE", TypeCode::ubyte}, {"INTEGER", TypeCode::integer},
      {"UINTEGER", TypeCode::uinteger}, {"LONG", TypeCode::long_}, {"ULONG", TypeCode::ulong},
      {"FIXED", TypeCode::fixed}, {"FLOAT", TypeCode::float_},
  };
  if (const Token* t = peekToken(p); t && t->kind == TokenKind::ID) {
    for (const auto& [word, code] : types) {
      if (t->text != word) continue;
      type = code;
      if (auto st = consumeToken(p); !st) return fail(st.error());
      // The comma after the type word is optional, so POKE UINTEGER 100, 5 and POKE UINTEGER, 100,
      // 5 give the same node.
      if (frontIsKind(p, TokenKind::COMMA))
        if (auto st = consumeToken(p); !st) return fail(st.error());
      // Leaving the loop here matters, since the token behind t has been consumed and must not be
      // compared again.
      break;
    }
  }
  auto address = operand(p, TypeCode::uinteger, kw->line);
  if (!address) return address;
  if (auto st = comma(p); !st) return fail(st.error());
  auto value = operand(p, type, kw->line);
  if (!value) return value;
  // The closing parenthesis is demanded only when the opening one was consumed above; otherwise
  // the "(" was left to the address expression.
  if (enclosed)
    if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
  AstNode* children[] = {*address, *value};
  return sentenceAt(p, *kw, SentenceKind::POKE, children);
}

Result<AstNode*> parsePause(ParserState& p) {
  auto kw = expectKeyword(p, "PAUSE");
  if (!kw) return fail(kw.error());
  auto n = operand(p, TypeCode::uinteger, kw->line);
  if (!n) return n;
  AstNode* children[] = {*n};
  return sentenceAt(p, *kw, SentenceKind::PAUSE, children);
}

Result<AstNode*> parseBeep(ParserState& p) {
  auto kw = expectKeyword(p, "BEEP");
  if (!kw) return fail(kw.error());
  auto duration = operand(p, TypeCode::float_, kw->line);
  if (!duration) return duration;
  if (auto st = comma(p); !st) return fail(st.error());
  auto pitch = operand(p, TypeCode::float_, kw->line);
  if (!pitch) return pitch;
  AstNode* children[] = {*duration, *pitch};
  return sentenceAt(p, *kw, SentenceKind::BEEP, children);
}

Result<AstNode*> parseRandomize(ParserState& p) {
  auto kw = expectKeyword(p, "RANDOMIZE");
  if (!kw) return fail(kw.error());
  AstNode* seed = nullptr;
  if (atStatementEnd(p)) {
    // The default seed 0 is created directly as ulong, the type a written seed is cast to, so the
    // child has the same type either way.
    auto zero = makeNumber(p.ctx, NumberValue::ofInt(0), kw->line, TypeCode::ulong);
    if (!zero) return zero;
    seed = *zero;
  } else {
    auto e = operand(p, TypeCode::ulong, kw->line);
    if (!e) return e;
    seed = *e;
  }
  AstNode* children[] = {seed};
  return sentenceAt(p, *kw, SentenceKind::RANDOMIZE, children);
}

Result<AstNode*> parsePlot(ParserState& p) { return graphics(p, "PLOT", TypeCode::ubyte); }
// The operand type is signed, so DRAW -10, 5 can keep its minus sign, which the ubyte operands of
// PLOT cannot.
Result<AstNode*> parseDraw(ParserState& p) { return graphics(p, "DRAW", TypeCode::integer); }
Result<AstNode*> parseCircle(ParserState& p) { return graphics(p, "CIRCLE", TypeCode::byte); }

}  // namespace mvn

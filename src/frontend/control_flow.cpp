/*
 * Parses the loops, IF, the jumps, ON and EXIT or CONTINUE from the parser's token queue and
 * builds one sentence node for each construct. A construct's keyword is consumed first, its
 * conditions go through one shared helper, and its body is read by a loop that calls the statement
 * parser again, so nested constructs recurse through it. The loop parsers put an entry on
 * p.loopStack while they read a body, and EXIT and CONTINUE look there for their target. Jumps
 * record themselves in ctx.pendingJumps, since a target may be declared further on. Failures
 * travel up as error codes in Result or Status.
 */
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "frontend/expr_support.h"
#include "frontend/messages.h"
#include "frontend/statements.h"
#include "frontend/stmt_support.h"
#include "semantic/builders.h"
#include "semantic/declare.h"
#include "semantic/expr.h"
#include "semantic/fold.h"
#include "semantic/resolve.h"
#include "semantic/types.h"

namespace mvn {
namespace {

// The three values also index the exits and continues tables in parseExitContinue, so a change of
// value or order here must be made there too.
constexpr std::uint8_t kLoopDo = 0;
constexpr std::uint8_t kLoopFor = 1;
constexpr std::uint8_t kLoopWhile = 2;

// Keeps a loop on the loop stack while its body is parsed; the entry goes on
// every way out, so a loop that failed cannot make a later EXIT look inside it.
struct LoopEntryGuard {
  ParserState& p;
  std::size_t depth;
  // The depth is taken before the push, so the destructor's resize drops this entry and whatever
  // was left above it.
  LoopEntryGuard(ParserState& parser, ParserLoopEntry entry) : p(parser), depth(parser.loopStack.size()) {
    p.loopStack.push_back(entry);
  }
  ~LoopEntryGuard() { p.loopStack.resize(depth); }
};

// A condition or a FOR bound; a whole record is reported here, as it has no
// value to test or count with.
Result<AstNode*> condition(ParserState& p) {
  // The line is read before parseExpression consumes the tokens; at the end of input the lexer's
  // own line stands in for it.
  const Token* first = peekToken(p);
  std::uint32_t line = first ? first->line : p.lexer.line;
  auto c = parseExpression(p, 0);
  if (!c) return c;
  // A null node without an error code becomes a SyntaxError, so callers can use the returned node
  // without a null test.
  if (!*c) return fail(ErrorCode::SyntaxError);
  // The cast is made for the diagnostic it gives and its node is dropped. A poison node is
  // returned instead, so the rest of the statement can still be parsed.
  if (nodeType(*c) == TypeCode::record) {
    auto cast = makeTypecast(p.ctx.sink, p.ctx.arena, *c, TypeCode::ubyte, line, p.ctx.currentFile);
    if (!cast) return cast;
    return poisonNode(p.ctx, line);
  }
  return c;
}

// W110 for a condition that is a constant number.
Status checkConstantCondition(ParserState& p, const AstNode* c, std::uint32_t line) {
  std::string_view token = nodeTokenName(c);
  if (token != "NUMBER" && token != "CONST") return {};
  auto type = nodeType(c);
  // The comparison leans on the order of TypeCode: the numeric types must lie between byte and
  // float_. Boolean is tested apart and other types get no warning. WHILE 1 yields
  // ConditionAlwaysTrue and WHILE 0 yields ConditionAlwaysFalse.
  if (!type || !((*type >= TypeCode::byte && *type <= TypeCode::float_) || *type == TypeCode::boolean)) return {};
  auto v = constIntValue(c);
  bool isTrue = v && *v != 0;
  return p.sink.warnWithCode("", "110", SourcePos{0, 0, line, 0},
                             isTrue ? msg::ConditionAlwaysTrue : msg::ConditionAlwaysFalse);
}

// For the warnings that carry no code number, unlike those sent through warnWithCode.
Status plainWarning(ParserState& p, std::uint32_t line, std::string_view text) {
  return p.sink.addDiagnostic(p.lexer.fileName, DiagnosticKind::warning, SourcePos{0, 0, line, 0}, text);
}

// The index lets a caller look past a label that stands before the end words. Nothing is consumed,
// so the tokens are still there for the parser that closes the loop.
bool isWhileEnd(ParserState& p, std::size_t i) {
  return keywordAt(p, i, "WEND") || (keywordAt(p, i, "END") && keywordAt(p, i + 1, "WHILE"));
}

bool isIfEnd(ParserState& p) { return keywordAt(p, 0, "ENDIF") || (keywordAt(p, 0, "END") && keywordAt(p, 1, "IF")); }

// Drops the colon in "THEN: a = 1" so that the statement behind it comes next. A colon directly
// before a NEWLINE stays in the queue.
Status skipThenColon(ParserState& p) {
  const Token* t = tokenAt(p, 0);
  if (!t || t->kind != TokenKind::CO) return {};
  const Token* after = tokenAt(p, 1);
  if (after && after->kind == TokenKind::NEWLINE) return {};
  return consumeToken(p);
}

// A ":" or NEWLINE after a loop or IF header.
Status headerSeparator(ParserState& p) { return expectStatementSeparator(p); }

// Tells parseLoopBody which end word to stop at and which line to blame when the input ends before
// that word.
struct LoopSpec {
  std::uint8_t kind;
  std::uint32_t line;  // of the loop keyword
};

// Called with index 0 for the next token and with 1 to look behind a label. The default case is
// the WHILE loop.
bool atLoopEnd(ParserState& p, std::uint8_t kind, std::size_t i) {
  switch (kind) {
    case kLoopDo: return keywordAt(p, i, "LOOP");
    case kLoopFor: return keywordAt(p, i, "NEXT");
    default: return isWhileEnd(p, i);
  }
}

// The statements of a loop body, up to (not including) its end keyword.
Result<NodeList> parseLoopBody(ParserState& p, LoopSpec loop) {
  NodeList body;
  for (;;) {
    const Token* t = tokenAt(p, 0);
    // A label directly before the end keyword is handled here, because parseStatement would go on
    // to a closing word that it cannot close. The label becomes the last node of the body, so a
    // jump to it skips the other statements but stays inside the loop.
    if (t && t->kind == TokenKind::LABEL && atLoopEnd(p, loop.kind, 1)) {
      // Copied, as t points at a queued token that consumeToken is about to remove.
      Token label = *t;
      if (auto st = consumeToken(p); !st) return fail(st.error());
      if (frontIsKind(p, TokenKind::CO))
        if (auto st = consumeToken(p); !st) return fail(st.error());
      auto text = p.ctx.arena.texts.copy(label.text);
      if (!text) return fail(text.error());
      auto symbol = declareLabelName(p.ctx, *text, label.line);
      if (!symbol) return fail(symbol.error());
      if (!*symbol) return fail(ErrorCode::SyntaxError);
      body.push_back(*symbol);
      return body;
    }
    if (atLoopEnd(p, loop.kind, 0)) return body;
    // No token means the input ended inside the loop. The error is placed on the loop's opening
    // line, with code 009 for FOR and 010 for DO and WHILE.
    if (!t) {
      Status st = loop.kind == kLoopFor
                      ? p.sink.errorWithCode(loop.line, "", "009", msg::ForWithoutNext)
                      : p.sink.errorWithCode(loop.line, "", "010", msg::loopNotClosed(loop.kind == kLoopDo ? "DO" : "WHILE"));
      if (!st) return fail(st.error());
      return fail(ErrorCode::SyntaxError);
    }
    if (t->kind == TokenKind::NEWLINE) {
      if (auto st = consumeToken(p); !st) return fail(st.error());
      continue;
    }
    auto node = parseStatement(p);
    if (!node) {
      // A DO or WHILE body survives a statement with a syntax error: the rest of the line is
      // skipped and parsing goes on, so the loop can still meet its own end keyword. A FOR body
      // gives up at once, and so does any body on another error code.
      if (node.error() != ErrorCode::SyntaxError || loop.kind == kLoopFor) return fail(node.error());
      if (auto st = skipToNewline(p); !st) return fail(st.error());
      continue;
    }
    // A statement may succeed with a null node when it leaves nothing to run in its place, as
    // parseData does.
    if (*node) body.push_back(*node);
    // The separator is asked for before the end keyword is looked for again, so it also applies to
    // the last statement of the body. IF blocks differ: they test for their end first.
    if (auto st = expectStatementSeparator(p); !st) return fail(st.error());
  }
}

bool hasStatement(const NodeList& body) { return !isEmptyBlock(body); }

// Reads a line number or a name and returns its label, which need not be declared yet. A null
// label becomes a SyntaxError here, so callers get a usable node.
Result<AstNode*> jumpTarget(ParserState& p) {
  auto target = expectOneOfTokens(p, {TokenKind::NUMBER, TokenKind::ID});
  if (!target) return fail(target.error());
  auto label = referenceLabel(p, target->text, target->line);
  if (!label) return label;
  if (!*label) return fail(ErrorCode::SyntaxError);
  CompileContext& ctx = p.ctx;
  // A null routine marks a jump made in the main program. The label, routine, file and line are
  // stored together, since the parser will have moved on by the time the list is read.
  AstNode* routine = ctx.functionStack.empty() ? nullptr : ctx.functionStack.back();
  if (auto st = guardStatus([&] { ctx.pendingJumps.push_back({*label, routine, ctx.currentFile, target->line}); }); !st)
    return fail(st.error());
  return label;
}

// GOTO or GOSUB and its target; a GOSUB cannot leave a SUB or FUNCTION.
Result<AstNode*> jumpSentence(ParserState& p, const Token& kw, bool isGoto) {
  // Refused before the target is read, so the bad GOSUB neither creates a label nor adds a pending
  // jump.
  if (!isGoto && !p.functionStack.empty())
    return fail(errorAndFail(p, kw.line, "178", msg::GosubInRoutine, p.lexer.fileName));
  auto label = jumpTarget(p);
  if (!label) return label;
  AstNode* children[] = {*label};
  return sentenceAt(p, kw, isGoto ? SentenceKind::GOTO : SentenceKind::GOSUB, children);
}

// Accepts ENDIF or END IF. The empty node it returns lets parseIfTail hand back a real third child
// for an IF that has no ELSE part.
Result<AstNode*> parseEndIf(ParserState& p) {
  if (keywordAt(p, 0, "ENDIF")) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
  } else if (keywordAt(p, 0, "END") && keywordAt(p, 1, "IF")) {
    for (int i = 0; i < 2; ++i)
      if (auto st = consumeToken(p); !st) return fail(st.error());
  } else {
    return fail(syntaxErrorAndSkip(p, msg::ExpectedEndIf, "355"));
  }
  return newNode(p.ctx.arena, NopNode{});
}

// Reads the colon-separated statements of one line and leaves the token that stopped it for the
// caller. In "a = 1: b = 2 ELSE c = 3" it takes two statements and stops in front of ELSE; for "a
// = 1: ELSE" the test at the loop's head does the same after the colon is gone.
Result<AstNode*> parseIfLineStatements(ParserState& p) {
  NodeList statements;
  for (;;) {
    if (isIfEnd(p) || keywordAt(p, 0, "ELSE") || keywordAt(p, 0, "ELSEIF")) break;
    auto node = parseStatement(p);
    if (!node) return node;
    if (*node) statements.push_back(*node);
    if (!frontIsKind(p, TokenKind::CO)) break;
    if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  return makeBlock(p.ctx, statements);
}

// The end of input counts as an end too, so the block loop cannot spin on an empty queue;
// parseIfTail then reports the missing END IF.
bool endsIfPart(ParserState& p) {
  return !tokenAt(p, 0) || keywordAt(p, 0, "ELSEIF") || keywordAt(p, 0, "ELSE") || keywordAt(p, 0, "ENDIF") ||
         isIfEnd(p);
}

Result<NodeList> parseIfBlockStatements(ParserState& p) {
  NodeList statements;
  for (;;) {
    if (endsIfPart(p)) return statements;
    if (frontIsKind(p, TokenKind::NEWLINE) || frontIsKind(p, TokenKind::CO)) {
      if (auto st = consumeToken(p); !st) return fail(st.error());
      continue;
    }
    // parseBodyStatement is given the list to fill. When it yields false the loop starts over
    // without asking for a separator.
    auto parsed = parseBodyStatement(p, statements);
    if (!parsed) return fail(parsed.error());
    if (!*parsed) continue;
    // Tested before the separator is demanded, so the last statement may stand right before its
    // closing words, as in "a = 1 END IF".
    if (endsIfPart(p)) return statements;
    if (auto st = expectStatementSeparator(p); !st) return fail(st.error());
  }
}

// The ELSE part or the END IF that closes a block IF, after the ELSEIF parts.
Result<AstNode*> parseIfTail(ParserState& p) {
  const Token* t = tokenAt(p, 0);
  if (!t) return fail(syntaxErrorAndSkip(p, msg::ExpectedEndIf, "355"));
  if (keywordAt(p, 0, "ELSE")) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    if (auto st = skipThenColon(p); !st) return fail(st.error());
    const Token* next = tokenAt(p, 0);
    if (!next) return fail(reportUnexpectedToken(p, nullptr));
    // ELSE with statements on its own line, inside a block IF. At most one NEWLINE is passed over
    // after them, and then END IF must follow.
    if (next->kind != TokenKind::NEWLINE) {
      auto line = parseIfLineStatements(p);
      if (!line) return line;
      if (frontIsKind(p, TokenKind::NEWLINE))
        if (auto st = consumeToken(p); !st) return fail(st.error());
      if (auto end = parseEndIf(p); !end) return end;
      // This form yields a block inside a block, while the multi-line ELSE below yields a single
      // one.
      AstNode* items[] = {*line};
      return makeBlock(p.ctx, items);
    }
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto statements = parseIfBlockStatements(p);
    if (!statements) return fail(statements.error());
    if (auto end = parseEndIf(p); !end) return end;
    return makeBlock(p.ctx, *statements);
  }
  // Without an ELSE part the empty node from parseEndIf becomes the tail.
  if (keywordAt(p, 0, "ENDIF") || isIfEnd(p)) return parseEndIf(p);
  return fail(reportUnexpectedToken(p, t));
}

// Everything of a block IF after its then-statements. ELSEIF parts are read
// in a loop and nested from the last one, so a long chain needs no recursion.
Result<AstNode*> parseIfRest(ParserState& p) {
  // One ELSEIF waiting to be nested. The token is kept so that the IF sentence built from it later
  // carries the position of its own ELSEIF.
  struct ElseIf {
    Token at;
    AstNode* condition;
    AstNode* block;
  };
  std::vector<ElseIf> parts;
  while (keywordAt(p, 0, "ELSEIF")) {
    Token at = p.tokens.front();
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto c = condition(p);
    if (!c) return c;
    if (peekKeyword(p, "THEN"))
      if (auto st = consumeToken(p); !st) return fail(st.error());
    if (auto st = skipThenColon(p); !st) return fail(st.error());
    const Token* nl = peekToken(p);
    // An ELSEIF header must end its line; statements behind its THEN are reported as unexpected.
    // THEN itself may be left out.
    if (!nl || nl->kind != TokenKind::NEWLINE) return fail(reportUnexpectedToken(p, nl));
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto statements = parseIfBlockStatements(p);
    if (!statements) return fail(statements.error());
    auto block = makeBlock(p.ctx, *statements);
    if (!block) return block;
    parts.push_back(ElseIf{at, *c, *block});
  }
  auto rest = parseIfTail(p);
  if (!rest) return rest;
  AstNode* tail = *rest;
  // Walks backwards because each IF needs the finished node of what follows it as its third child.
  // With ELSEIF b, ELSEIF c and ELSE d, the tail is first d, then IF(c, C, d), then IF(b, B, IF(c,
  // C, d)).
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    AstNode* children[] = {it->condition, it->block, tail};
    auto node = sentenceAt(p, it->at, SentenceKind::IF, children);
    if (!node) return node;
    tail = *node;
  }
  return tail;
}

// Whether the IF's then-statements begin a block on this line: an END IF
// stands before the end of the line within the next 100 tokens.
bool isBlockIfOnLine(ParserState& p) {
  // Only looks ahead and consumes nothing. "b = 1: END IF" gives true, "b = 1" followed by a
  // NEWLINE gives false, and so does an END IF that comes after token 100.
  for (std::size_t i = 0; i < 100; ++i) {
    const Token* t = tokenAt(p, i);
    if (!t || t->kind == TokenKind::NEWLINE) return false;
    if (t->kind != TokenKind::ID) continue;
    if (t->text == "ENDIF") return true;
    if (t->text == "END" && keywordAt(p, i + 1, "IF")) return true;
  }
  return false;
}

// Shared by the DO loops that have a condition. The third child is the number 1 when the condition
// stands after DO and 0 when it stands after LOOP, which is the one mark of where the test
// happens.
Result<AstNode*> loopSentence(ParserState& p, const Token& at, SentenceKind kind, AstNode* cond, const NodeList& body,
                              bool top) {
  auto block = makeBlock(p.ctx, body);
  if (!block) return block;
  auto where = makeNumber(p.ctx, NumberValue::ofInt(top ? 1 : 0), at.line, std::nullopt);
  if (!where) return where;
  AstNode* children[] = {cond, *block, *where};
  return sentenceAt(p, at, kind, children);
}

}  // namespace

// The loops and IF take their closing words themselves; one that reaches the
// statement dispatch closes nothing.
Result<AstNode*> parseCloserWithoutOpener(ParserState& p) {
  // Words that are not in this table are reported with the general opener "a block".
  static constexpr std::pair<std::string_view, std::string_view> kOpeners[] = {
      {"NEXT", "FOR"}, {"WEND", "WHILE"}, {"LOOP", "DO"}, {"ELSE", "IF"}, {"ELSEIF", "IF"}};
  if (auto st = fillLookahead(p, 1); !st) return fail(st.error());
  // With no token left there is nothing to report, so a null node is returned as success.
  if (p.tokens.empty()) return nullptr;
  std::string_view word = p.tokens.front().text;
  std::string_view opener = "a block";
  for (const auto& [closer, open] : kOpeners)
    if (word == closer) opener = open;
  return fail(syntaxErrorAndSkip(p, msg::closerWithoutOpener(word, opener), "361"));
}

// Reads three forms: a condition after DO, a condition after LOOP, or none. They become DO_WHILE
// or DO_UNTIL with three children, or DO_LOOP with at most one.
Result<AstNode*> parseDo(ParserState& p) {
  auto kw = expectKeyword(p, "DO");
  if (!kw) return fail(kw.error());
  AstNode* cond = nullptr;
  bool untilCond = false;
  bool top = false;
  if (peekKeyword(p, "WHILE") || peekKeyword(p, "UNTIL")) {
    untilCond = p.tokens.front().text == "UNTIL";
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto c = condition(p);
    if (!c) return c;
    if (auto st = checkConstantCondition(p, *c, kw->line); !st) return fail(st.error());
    cond = *c;
    // Once a condition has been read here, a WHILE or UNTIL after LOOP is not taken as part of
    // this loop.
    top = true;
  }
  // No separator is needed when LOOP follows at once. At the end of input it is not asked for
  // either, so that parseLoopBody can report the unclosed loop instead of a missing separator.
  if (!peekKeyword(p, "LOOP") && peekToken(p))
    if (auto st = headerSeparator(p); !st) return fail(st.error());
  NodeList body;
  {
    // The inner braces bound the life of the stack entry: it must be gone before the condition
    // after LOOP is parsed and the sentence built, while body has to outlive it.
    LoopEntryGuard entry(p, ParserLoopEntry{{}, kw->line, kLoopDo});
    auto parsed = parseLoopBody(p, LoopSpec{kLoopDo, kw->line});
    if (!parsed) return fail(parsed.error());
    body = std::move(*parsed);
    if (auto loop = expectKeyword(p, "LOOP"); !loop) return fail(loop.error());
  }
  std::uint32_t conditionLine = kw->line;
  if (!top && (peekKeyword(p, "WHILE") || peekKeyword(p, "UNTIL"))) {
    // Copied before it is consumed, since both its text and its line are used afterwards; warnings
    // about the condition then point at the LOOP line and not at DO.
    Token word = p.tokens.front();
    untilCond = word.text == "UNTIL";
    conditionLine = word.line;
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto c = condition(p);
    if (!c) return c;
    if (auto st = checkConstantCondition(p, *c, word.line); !st) return fail(st.error());
    cond = *c;
  }
  if (!cond) {
    // A DO without condition and without statements still becomes a sentence, but with no
    // children, and a warning tells that it never ends.
    if (!hasStatement(body)) {
      if (auto st = plainWarning(p, kw->line, msg::InfiniteEmptyLoop); !st) return fail(st.error());
      return sentenceAt(p, *kw, SentenceKind::DO_LOOP, {});
    }
    auto block = makeBlock(p.ctx, body);
    if (!block) return block;
    AstNode* children[] = {*block};
    return sentenceAt(p, *kw, SentenceKind::DO_LOOP, children);
  }
  // The warning is given only when the test is at the bottom; an empty loop tested at the top is
  // built without it.
  if (!top && !hasStatement(body))
    if (auto st = p.sink.warnWithCode(p.lexer.fileName, "130", SourcePos{0, 0, conditionLine, 0}, msg::EmptyLoop); !st)
      return fail(st.error());
  return loopSentence(p, *kw, untilCond ? SentenceKind::DO_UNTIL : SentenceKind::DO_WHILE, cond, body, top);
}

// The condition and the body are the only two children: a WHILE is tested at the top, so it needs
// no flag such as loopSentence adds.
Result<AstNode*> parseWhile(ParserState& p) {
  auto kw = expectKeyword(p, "WHILE");
  if (!kw) return fail(kw.error());
  auto c = condition(p);
  if (!c) return c;
  if (auto st = checkConstantCondition(p, *c, kw->line); !st) return fail(st.error());
  if (auto st = headerSeparator(p); !st) return fail(st.error());
  NodeList body;
  {
    LoopEntryGuard entry(p, ParserLoopEntry{{}, kw->line, kLoopWhile});
    auto parsed = parseLoopBody(p, LoopSpec{kLoopWhile, kw->line});
    if (!parsed) return fail(parsed.error());
    body = std::move(*parsed);
    if (peekKeyword(p, "WEND")) {
      if (auto st = consumeToken(p); !st) return fail(st.error());
    } else {
      // parseLoopBody succeeds only in front of WEND or END WHILE, so both words must be here once
      // WEND is ruled out.
      if (auto end = expectKeyword(p, "END"); !end) return fail(end.error());
      if (auto w = expectKeyword(p, "WHILE"); !w) return fail(w.error());
    }
  }
  auto block = makeBlock(p.ctx, body);
  if (!block) return block;
  AstNode* children[] = {*c, *block};
  return sentenceAt(p, *kw, SentenceKind::WHILE, children);
}

namespace {

// Both ends belong to the range.
struct ValueRange {
  std::int64_t lo = 0, hi = 0;
};

// The values an integer FOR operand can take: its own when constant, else its type's.
std::optional<ValueRange> rangeOfOperand(const AstNode* n) {
  // Types outside this list, such as float, fixed and string, give no range, which makes
  // implicitCounterType fall back to the common type.
  switch (nodeType(n).value_or(TypeCode::unknown)) {
    case TypeCode::boolean:
    case TypeCode::byte:
    case TypeCode::ubyte:
    case TypeCode::integer:
    case TypeCode::uinteger:
    case TypeCode::long_:
    case TypeCode::ulong: break;
    default: return std::nullopt;
  }
  // A constant narrows to a single point: 250 gives 250 to 250, whatever type the node has.
  if (auto v = constIntValue(n)) return ValueRange{*v, *v};
  // The type is known to be one of the seven above, so the default here can only be ulong.
  switch (*nodeType(n)) {
    case TypeCode::boolean: return ValueRange{0, 1};
    case TypeCode::byte: return ValueRange{-128, 127};
    case TypeCode::ubyte: return ValueRange{0, 255};
    case TypeCode::integer: return ValueRange{-32768, 32767};
    case TypeCode::uinteger: return ValueRange{0, 65535};
    case TypeCode::long_: return ValueRange{-2147483648LL, 2147483647LL};
    default: return ValueRange{0, 4294967295LL};
  }
}

// The smallest type that holds every value of the range.
TypeCode typeHolding(ValueRange r) {
  // Unsigned types are preferred as long as nothing is negative: 0 to 260 gives uinteger, -10 to
  // 250 gives integer, and -1 to 40000 gives long_. What fits no integer type becomes float_.
  if (r.lo >= 0) return r.hi <= 255 ? TypeCode::ubyte : r.hi <= 65535 ? TypeCode::uinteger
                        : r.hi <= 4294967295LL ? TypeCode::ulong : TypeCode::float_;
  if (r.lo >= -128 && r.hi <= 127) return TypeCode::byte;
  if (r.lo >= -32768 && r.hi <= 32767) return TypeCode::integer;
  if (r.lo >= -2147483648LL && r.hi <= 2147483647LL) return TypeCode::long_;
  return TypeCode::float_;
}

// An implicitly typed counter holds the start, the end, the step and, for a
// constant end and step, the value that ends the loop (FOR x = 0 TO 250 STEP
// 10 reaches 260), or it wraps and the loop is skipped or never ends. The
// common type is not enough: that of ubyte 250 and byte -10 is byte.
TypeCode implicitCounterType(const AstNode* start, const AstNode* end, const AstNode* step) {
  auto typeOf = [](const AstNode* n) { return nodeType(n).value_or(TypeCode::unknown); };
  auto a = rangeOfOperand(start), b = rangeOfOperand(end), c = rangeOfOperand(step);
  // One operand without an integer range is enough to give up on ranges, because the counter then
  // has to follow the wider kind of number.
  if (!a || !b || !c) return commonType(commonType(typeOf(start), typeOf(end)), typeOf(step));
  // The step counts as well, since parseFor casts it to the counter's type. For 250 TO 0 STEP -10
  // the range is -10 to 250, the last value -10 is already inside, and the counter becomes an
  // integer.
  ValueRange all{std::min({a->lo, b->lo, c->lo}), std::max({a->hi, b->hi, c->hi})};
  auto e = constIntValue(end), t = constIntValue(step);
  if (e && t) {
    // The end and step can lie anywhere in 64 bits: a sum past them is no integer's.
    std::int64_t last = 0;
    // The builtin returns true when the sum does not fit in 64 bits, and last is not used in that
    // case.
    if (__builtin_add_overflow(*e, *t, &last)) return TypeCode::float_;
    all.lo = std::min(all.lo, last);
    all.hi = std::max(all.hi, last);
  }
  return typeHolding(all);
}

}  // namespace

// Reads the header in source order, settles the counter's type, parses the body, and casts the
// bounds last, when the counter's final type is known.
Result<AstNode*> parseFor(ParserState& p) {
  auto kw = expectKeyword(p, "FOR");
  if (!kw) return fail(kw.error());
  auto var = expectToken(p, TokenKind::ID);
  if (!var) return fail(var.error());
  // The name is needed long after its token is gone: by the loop entry during the body and by the
  // comparison with the name after NEXT.
  auto name = p.ctx.arena.texts.copy(var->text);
  if (!name) return fail(name.error());
  if (auto eq = expectToken(p, TokenKind::EQ); !eq) return fail(eq.error());
  auto start = condition(p);
  if (!start) return start;
  if (auto to = expectKeyword(p, "TO"); !to) return fail(to.error());
  auto end = condition(p);
  if (!end) return end;
  AstNode* step = nullptr;
  if (peekKeyword(p, "STEP")) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto s = condition(p);
    if (!s) return s;
    step = *s;
  } else {
    // A missing STEP becomes a real constant node, so the checks and casts below treat both forms
    // alike.
    auto one = makeNumber(p.ctx, NumberValue::ofInt(1), kw->line, std::nullopt);
    if (!one) return one;
    step = *one;
  }
  // These are warnings only and the loop is still built. 10 TO 1 without STEP warns that the start
  // is greater, 1 TO 10 STEP -1 that it is lower, and a step of 0 warns unless start and end are
  // equal.
  if (isConstantForRange(*start, *end, step)) {
    std::int64_t s = constIntValue(*start).value_or(0);
    std::int64_t e = constIntValue(*end).value_or(0);
    std::int64_t t = constIntValue(step).value_or(0);
    std::string_view warning;
    if (s != e && t == 0) warning = msg::StepZero;
    else if (e < s && t >= 1) warning = msg::ForStartGreater;
    else if (s < e && t < 0) warning = msg::ForStartLower;
    if (!warning.empty())
      if (auto st = plainWarning(p, kw->line, warning); !st) return fail(st.error());
  }
  TypeCode type = implicitCounterType(*start, *end, step);
  // The computed type serves a counter that has none yet. A counter declared earlier may have
  // another, which is why the casts below go by vs.type.code.
  auto variable = accessVariable(p.ctx, *name, var->line, type);
  if (!variable) return variable;
  if (!*variable) return fail(ErrorCode::SyntaxError);
  Symbol& vs = (*variable)->symbol();
  vs.accessed = true;
  vs.used = true;  // the loop compares and steps its counter on every pass
  if (auto st = headerSeparator(p); !st) return fail(st.error());
  NodeList body;
  {
    // Only a FOR entry carries a variable name; DO and WHILE leave that field empty.
    LoopEntryGuard entry(p, ParserLoopEntry{*name, kw->line, kLoopFor});
    auto parsed = parseLoopBody(p, LoopSpec{kLoopFor, kw->line});
    if (!parsed) return fail(parsed.error());
    body = std::move(*parsed);
    if (auto next = expectKeyword(p, "NEXT"); !next) return fail(next.error());
    if (frontIsKind(p, TokenKind::ID)) {
      Token nextVar = p.tokens.front();
      if (auto st = consumeToken(p); !st) return fail(st.error());
      // The name after NEXT is optional, but when present it must equal the FOR variable's, so
      // crossed loops are caught here.
      if (nextVar.text != *name)
        return fail(errorAndFail(p, nextVar.line, "356", msg::WrongNextVariable, p.lexer.fileName));
    }
  }
  TypeCode target = vs.type.code;
  AstNode* bounds[] = {*start, *end, step};
  // The loop variable is a reference, so each cast replaces its entry in bounds, which is where
  // the children are taken from.
  for (AstNode*& b : bounds) {
    // A poison bound, such as the one condition returns for a record, is left as it is; casting it
    // could only add a second message.
    if (b->is(NodeKind::poison)) continue;
    // A signed step keeps its sign with an unsigned counter (the same bits, so
    // the counter's own addition steps it): the loop's direction reads it.
    TypeCode to = target;
    // Applies to a signed integer step that is not a constant. With a ubyte counter, a byte step
    // of -1 cast to ubyte would read as 255 and count upwards; as a byte it stays -1, and 5 plus
    // those same 8 bits is still 4. Float and fixed steps take the counter's own type.
    if (b == step && !isNumericConstant(step) && isUnsignedType(target) && target != TypeCode::boolean &&
        !isUnsignedType(nodeType(step).value_or(target)) && nodeType(step) != TypeCode::float_ &&
        nodeType(step) != TypeCode::fixed)
      to = signedTypeOf(target);
    auto cast = makeTypecast(p.ctx.sink, p.ctx.arena, b, to, kw->line, p.ctx.currentFile);
    if (!cast) return cast;
    if (!*cast) return fail(ErrorCode::SyntaxError);
    b = *cast;
  }
  auto block = makeBlock(p.ctx, body);
  if (!block) return block;
  // The child order is counter, start, end, step and body.
  AstNode* children[] = {vs.node ? vs.node : *variable, bounds[0], bounds[1], bounds[2], *block};
  return sentenceAt(p, *kw, SentenceKind::FOR, children);
}

// Chooses between the single-line form, which needs no END IF, and the block form, which does. A
// line break after the header means a block; otherwise the rest of the line decides.
Result<AstNode*> parseIf(ParserState& p) {
  auto kw = expectKeyword(p, "IF");
  if (!kw) return fail(kw.error());
  auto c = condition(p);
  if (!c) return c;
  if (auto st = checkConstantCondition(p, *c, kw->line); !st) return fail(st.error());
  if (peekKeyword(p, "THEN"))
    if (auto st = consumeToken(p); !st) return fail(st.error());
  if (auto st = skipThenColon(p); !st) return fail(st.error());
  const Token* next = peekToken(p);
  // The end of input is treated as a block too, so the missing END IF gets reported by
  // parseIfTail.
  bool block = !next || next->kind == TokenKind::NEWLINE;
  if (block && next) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
  } else if (!block) {
    block = isBlockIfOnLine(p);
  }
  if (!block) {
    auto then = parseIfLineStatements(p);
    if (!then) return then;
    // A single-line IF nested in the then-statements meets this ELSE first and takes it, so an
    // ELSE belongs to the nearest IF on the line.
    if (peekKeyword(p, "ELSE")) {
      if (auto st = consumeToken(p); !st) return fail(st.error());
      if (auto st = skipThenColon(p); !st) return fail(st.error());
      auto otherwise = parseIfLineStatements(p);
      if (!otherwise) return otherwise;
      AstNode* children[] = {*c, *then, *otherwise};
      return sentenceAt(p, *kw, SentenceKind::IF, children);
    }
    AstNode* children[] = {*c, *then};
    return sentenceAt(p, *kw, SentenceKind::IF, children);
  }
  auto statements = parseIfBlockStatements(p);
  if (!statements) return fail(statements.error());
  auto then = makeBlock(p.ctx, *statements);
  if (!then) return then;
  auto rest = parseIfRest(p);
  if (!rest) return rest;
  // A block IF has three children even without ELSE, whereas the single-line form above leaves the
  // third one out.
  AstNode* children[] = {*c, *then, *rest};
  return sentenceAt(p, *kw, SentenceKind::IF, children);
}

// Three errors are told apart, in this order: no loop open at all, a word that names no loop kind,
// and a named kind that is not among the open loops.
Result<AstNode*> parseExitContinue(ParserState& p) {
  auto kw = expectToken(p, TokenKind::ID);
  if (!kw) return fail(kw.error());
  auto word = expectToken(p, TokenKind::ID);
  if (!word) return fail(word.error());
  if (p.loopStack.empty()) return fail(errorAndFail(p, kw->line, "357", msg::ExitOutsideLoop, p.lexer.fileName));
  std::uint8_t kind;
  if (word->text == "WHILE") kind = kLoopWhile;
  else if (word->text == "FOR") kind = kLoopFor;
  else if (word->text == "DO") kind = kLoopDo;
  else return fail(errorAndFail(p, word->line, "358", msg::ExpectedLoopWord, p.lexer.fileName));
  bool found = false;
  // The whole stack is searched, not just its top, so EXIT FOR works from a DO loop nested in a
  // FOR.
  for (const ParserLoopEntry& e : p.loopStack) found = found || e.kind == kind;
  if (!found) return fail(errorAndFail(p, kw->line, "359", msg::MatchingLoopNotFound, p.lexer.fileName));
  bool exit = kw->text == "EXIT";
  // Both tables follow the order of kLoopDo, kLoopFor and kLoopWhile, as kind is used directly as
  // the index.
  static constexpr SentenceKind exits[] = {SentenceKind::EXIT_DO, SentenceKind::EXIT_FOR, SentenceKind::EXIT_WHILE};
  static constexpr SentenceKind continues[] = {SentenceKind::CONTINUE_DO, SentenceKind::CONTINUE_FOR,
                                               SentenceKind::CONTINUE_WHILE};
  return sentenceAt(p, *kw, exit ? exits[kind] : continues[kind], {});
}

// The two-word spelling. The sentence takes its position from GO, and the second word only selects
// the kind of jump.
Result<AstNode*> parseGo(ParserState& p) {
  auto kw = expectKeyword(p, "GO");
  if (!kw) return fail(kw.error());
  auto word = expectToken(p, TokenKind::ID);
  if (!word) return fail(word.error());
  return jumpSentence(p, *kw, word->text == "TO");
}

Result<AstNode*> parseGotoGosub(ParserState& p) {
  auto kw = expectToken(p, TokenKind::ID);
  if (!kw) return fail(kw.error());
  return jumpSentence(p, *kw, kw->text == "GOTO");
}

Result<AstNode*> parseOn(ParserState& p) {
  auto kw = expectKeyword(p, "ON");
  if (!kw) return fail(kw.error());
  auto selector = parseExpression(p, 0);
  if (!selector) return selector;
  auto word = expectToken(p, TokenKind::ID);
  if (!word) return fail(word.error());
  bool gosub = word->text == "GOSUB";
  // Slot 0 is held free for the selector, which is cast only after the labels have been read. ON x
  // GOTO 10, 20 ends up as x, 10, 20.
  NodeList children{nullptr};
  for (;;) {
    auto label = jumpTarget(p);
    if (!label) return label;
    children.push_back(*label);
    if (!frontIsKind(p, TokenKind::COMMA)) break;
    if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  // The selector is narrowed to a ubyte, so the sentence works with values from 0 to 255.
  auto cast = castNode(p.ctx, TypeCode::ubyte, *selector, kw->line);
  if (!cast) return cast;
  if (!*cast) return fail(ErrorCode::SyntaxError);
  children[0] = *cast;
  return sentenceAt(p, *kw, gosub ? SentenceKind::ON_GOSUB : SentenceKind::ON_GOTO, children);
}

}  // namespace mvn

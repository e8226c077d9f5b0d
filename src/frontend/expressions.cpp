/*
 * Turns tokens into expression nodes by precedence climbing: a primary is read, then a loop keeps
 * extending it with field accesses, parenthesised groups and binary operators while the next token
 * binds tightly enough. Right operands and slice bounds recurse into the same entry point, and a
 * depth counter in the parser state limits that recursion. A failed Result stops the parse, while
 * a poison node stands for a mistake that lets parsing go on, so the loop has a node to extend.
 * Names met on the way are marked as used or accessed in their symbols. Helpers for arguments,
 * type names and the END statement build on the same token queue.
 */
#include "frontend/expressions.h"

#include <array>
#include <vector>

#include "common/text.h"
#include "frontend/builders.h"
#include "frontend/expr_support.h"
#include "frontend/keywords.h"
#include "frontend/messages.h"
#include "semantic/builders.h"
#include "semantic/declare.h"
#include "semantic/expr.h"
#include "semantic/fold.h"
#include "semantic/resolve.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {
namespace {

// An operator spelled as a word. Its level is on the same scale as the numbers in tokenPrecedence,
// so the two have to be changed together.
struct KeywordOperator {
  std::string_view word;
  BinaryOp op;
  std::uint32_t level;
};
// In the order the texts are compared.
constexpr std::array<KeywordOperator, 11> kKeywordOperators{{
    {"OR", BinaryOp::OR, 1},       {"AND", BinaryOp::AND, 2},   {"ORELSE", BinaryOp::ORELSE, 1},
    {"ANDALSO", BinaryOp::ANDALSO, 2}, {"XOR", BinaryOp::XOR, 6}, {"MOD", BinaryOp::MOD, 11},
    {"BAND", BinaryOp::BAND, 8},   {"BOR", BinaryOp::BOR, 5},   {"BXOR", BinaryOp::BXOR, 7},
    {"SHL", BinaryOp::SHL, 9},     {"SHR", BinaryOp::SHR, 9},
}};

// Compares the whole text exactly, so OR does not match ORELSE. The pointer refers to the constant
// table and stays valid; nullptr means the token is no operator word.
const KeywordOperator* keywordOperator(const Token& t) {
  if (t.kind != TokenKind::ID) return nullptr;
  for (const KeywordOperator& k : kKeywordOperators)
    if (t.text == k.word) return &k;
  return nullptr;
}

// Covers operators that have their own token kind; words such as MOD go through keywordOperator
// instead. LP and DOT give no value although they have a level, because the operator chain handles
// them itself.
std::optional<BinaryOp> tokenBinaryOp(TokenKind kind) {
  switch (kind) {
    case TokenKind::PLUS: return BinaryOp::PLUS;
    case TokenKind::MINUS: return BinaryOp::MINUS;
    case TokenKind::MUL: return BinaryOp::MUL;
    case TokenKind::DIV: return BinaryOp::DIV;
    case TokenKind::POW: return BinaryOp::POW;
    case TokenKind::LT: return BinaryOp::LT;
    case TokenKind::GT: return BinaryOp::GT;
    case TokenKind::LE: return BinaryOp::LE;
    case TokenKind::GE: return BinaryOp::GE;
    case TokenKind::NE: return BinaryOp::NE;
    case TokenKind::EQ: return BinaryOp::EQ;
    case TokenKind::SHL: return BinaryOp::SHL;
    case TokenKind::SHR: return BinaryOp::SHR;
    case TokenKind::BXOR: return BinaryOp::BXOR;
    case TokenKind::BAND: return BinaryOp::BAND;
    case TokenKind::BOR: return BinaryOp::BOR;
    default: return std::nullopt;
  }
}

// Counts one level of nesting for as long as it lives. The destructor restores the counter on
// every return path, early error returns included.
struct DepthGuard {
  std::uint32_t& depth;
  explicit DepthGuard(std::uint32_t& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};

// What follows "(": a slice when "TO" stands at nesting 0 before the closing ")".
// The scan stops at the end of the line, which no group can cross.
Result<bool> groupHoldsTo(ParserState& p) {
  // Called after the "(" has been consumed, so token 0 is the first one inside the group. For 2 TO
  // 5) the TO is found at depth 0 and the answer is true; for f(1 TO 2)) it is found at depth 1,
  // ignored, and the final ")" gives false.
  std::size_t depth = 0;
  for (std::size_t i = 0;; ++i) {
    // The queue grows one token per step and nothing is consumed, so the real parse afterwards
    // starts from the same place.
    if (auto st = fillLookahead(p, i + 1); !st) return fail(st.error());
    if (i >= p.tokens.size()) return false;
    const Token& t = p.tokens[i];
    if (t.kind == TokenKind::NEWLINE) return false;
    if (t.kind == TokenKind::LP) {
      ++depth;
    } else if (t.kind == TokenKind::RP) {
      if (depth == 0) return false;
      --depth;
    } else if (depth == 0 && t.kind == TokenKind::ID && t.text == "TO") {
      return true;
    }
  }
}

Result<Token> requireRp(ParserState& p) { return expectToken(p, TokenKind::RP); }

// Handles what follows a dot. It finds the record type that the left side yields, then builds an
// access with the field name, and lets indexArrayField take an index if the field is an array.
Result<AstNode*> fieldAccessStep(ParserState& p, AstNode* left, std::uint32_t line) {
  CompileContext& ctx = p.ctx;
  AstNode* under = left;
  // Peels calls and array elements down to the named thing beneath them: for a(1).x the record
  // type is taken from the symbol a, not from the element node.
  while (under->is(NodeKind::call) || under->is(NodeKind::funccall) || under->is(NodeKind::arrayaccess) ||
         under->is(NodeKind::arrayload)) {
    under = under->callPayload() ? under->callPayload()->callee : under->arrayRef()->array;
  }
  RecordType* record = nullptr;
  if (under->is(NodeKind::field_access)) {
    record = under->as<FieldAccessNode>().fieldRecord;
  } else if (under->is(NodeKind::id)) {
    const DeclaredType& t = under->symbol().type;
    if (t.present && t.code == TypeCode::record) record = t.record;
  }
  if (!record) {
    auto st = ctx.sink.errorWithCode(line, ctx.currentFile, "353", msg::DotNeedsRecord);
    if (!st) return fail(st.error());
    // The field name belongs to the reported mistake; left in place it would be
    // reported a second time as an unexpected token.
    if (frontIsKind(p, TokenKind::ID))
      if (auto c = consumeToken(p); !c) return fail(c.error());
    return poisonNode(ctx, line);
  }
  std::uint32_t offset = 0;
  // A chain of plain fields collapses into one access on the outermost record. If a.b lies at
  // offset 4, a further .c starts from a with offset 4 instead of stacking a second node. An array
  // field is kept as the base, and the offset then starts at 0.
  if (left->is(NodeKind::field_access) && !left->as<FieldAccessNode>().isArray) {
    offset = left->as<FieldAccessNode>().offset;
    left = left->as<FieldAccessNode>().record;
  }
  const Token* next = peekToken(p);
  if (!next || next->kind != TokenKind::ID) return fail(reportUnexpectedToken(p, next));
  // Copied because consuming the token takes it out of the queue that next points into.
  Token name = *next;
  if (auto st = consumeToken(p); !st) return fail(st.error());
  std::vector<std::string_view> parts = splitDottedName(name.text);
  auto access = makeFieldAccess(ctx, left, offset, record, parts, line);
  if (!access) return access;
  if (!*access) return poisonNode(ctx, line);
  auto indexed = indexArrayField(p, *access, parts.back(), line);
  if (!indexed) return indexed;
  return *indexed ? *indexed : poisonNode(ctx, line);
}

// Marks a symbol used, except a routine named while a routine body is parsed
// (the reachability pass decides about those).
void markUsed(CompileContext& ctx, Symbol& s) {
  if (s.cls() == SymbolClass::func && !ctx.functionStack.empty()) return;
  s.used = true;
}

// Parses the argument list after a name, lets makeCallOrIndex decide what the name and list mean,
// and then records the use on the symbol. The left node must be an id, since its symbol supplies
// the name.
Result<AstNode*> callOrIndexStep(ParserState& p, AstNode* left, std::uint32_t line) {
  CompileContext& ctx = p.ctx;
  AstNode* args = nullptr;
  if (frontIsKind(p, TokenKind::RP)) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto list = newNode(ctx.arena, ArgListNode{});
    if (!list) return list;
    args = *list;
  } else {
    auto list = parseArgumentList(p);
    if (!list) return list;
    if (auto rp = requireRp(p); !rp) return fail(rp.error());
    args = *list;
  }
  // The list and its ")" are already consumed here, so the poison can stand for the whole call and
  // parsing resumes behind it.
  if (args->is(NodeKind::poison)) return args;
  std::string_view name = left->symbol().name;
  auto made = makeCallOrIndex(ctx, name, line, args);
  if (!made) return made;
  AstNode* result = *made ? *made : nullptr;
  if (!result) {
    auto poison = poisonNode(ctx, line);
    if (!poison) return poison;
    result = *poison;
  }
  // Anything but a function call, such as an array element, does not carry the callee in a known
  // place, so the symbol is looked up again by name just to mark it.
  if (!result->is(NodeKind::funccall)) {
    auto sym = lookupArrayOrFunction(ctx, name, line);
    if (!sym) return sym;
    if (!*sym) return fail(ErrorCode::SyntaxError);
    markUsed(ctx, (*sym)->symbol());
    return result;
  }
  AstNode* callee = result->as<FuncCallNode>().callee;
  Symbol& s = callee->symbol();
  // A routine whose kind was still open is settled as a function by being called inside an
  // expression.
  if (s.cls() == SymbolClass::func && s.func().kind == SymbolKind::unknown) {
    if (auto st = makeFunctionSymbol(s, ctx.arena, ctx.names, SymbolKind::function); !st) return fail(st.error());
  } else if (!(s.cls() == SymbolClass::func && s.func().kind == SymbolKind::function)) {
    // The mismatch is reported, but the node is still returned, so the rest of the expression is
    // parsed as usual.
    auto st = kindMismatchError(ctx.sink, line, ctx.currentFile, s.name, symbolKindOf(s), SymbolKind::function);
    if (!st) return fail(st.error());
  }
  markUsed(ctx, s);
  return result;
}

// The symbol an undeclared name followed by a slice stands for.
Result<AstNode*> stringVariableFor(CompileContext& ctx, AstNode* id, std::uint32_t line) {
  Symbol& s = id->symbol();
  // Known means that the symbol has a class and is not a routine of undecided kind; such a symbol
  // is returned untouched.
  bool known = s.cls() != SymbolClass::unknown &&
               !(s.cls() == SymbolClass::func && s.func().kind == SymbolKind::unknown);
  if (known) return id;
  std::string_view key = stripSigil(s.name);
  const auto& scopes = ctx.symbols.scopes;
  // Searches from the innermost scope outwards under the name without its sigil. The first scope
  // that holds the name decides, even if it is no string constant, because an inner name hides an
  // outer one.
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
    AstNode* found = scopeLookup(**it, key);
    if (!found) continue;
    const Symbol& f = found->symbol();
    bool isConst = f.cls() == SymbolClass::const_ ||
                   (f.cls() == SymbolClass::func && f.func().kind == SymbolKind::const_);
    if (isConst && f.type.code == TypeCode::string) return found;
    break;
  }
  // With no string constant found, the name is accessed as a variable of type string, since only a
  // string can be sliced.
  auto var = accessVariable(ctx, s.name, line, TypeCode::string);
  if (!var) return var;
  if (!*var) return fail(ErrorCode::SyntaxError);
  (*var)->symbol().accessed = true;
  return *var;
}

// Parses the inside of the parentheses as a slice or a single position. With the "(" consumed, TO
// 4) gives bounds 0 and 4, 2 TO) gives 2 and 65534, and a lone 3) gives 3 and 3.
Result<AstNode*> sliceStep(ParserState& p, AstNode* left, bool hasTo, std::uint32_t line) {
  CompileContext& ctx = p.ctx;
  // Empty parentheses change nothing: the left node is returned as it is.
  if (frontIsKind(p, TokenKind::RP)) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    return left;
  }
  if (hasTo && left->is(NodeKind::id)) {
    auto var = stringVariableFor(ctx, left, line);
    if (!var) return var;
    left = *var;
  }
  // A slice reads its string as much as naming the variable does.
  if (left->is(NodeKind::id)) markUsed(ctx, left->symbol());
  AstNode* lower = nullptr;
  AstNode* upper = nullptr;
  // TO is only peeked at here and consumed further down, so a missing lower bound follows the same
  // path as a written one.
  if (peekKeyword(p, "TO")) {
    auto zero = makeNumber(ctx, NumberValue::ofInt(0), line, std::nullopt);
    if (!zero) return zero;
    lower = *zero;
  } else {
    auto e = parseExpression(p, 0);
    if (!e) return e;
    lower = *e;
  }
  if (!peekKeyword(p, "TO")) {
    // Both bounds share one node, which the pointer comparison below relies on.
    upper = lower;
  } else {
    if (auto to = expectKeyword(p, "TO"); !to) return fail(to.error());
    const Token* t = peekToken(p);
    if (!t || t->kind == TokenKind::RP) {
      auto top = makeNumber(ctx, NumberValue::ofInt(65534), line, std::nullopt);
      if (!top) return top;
      upper = *top;
    } else {
      auto e = parseExpression(p, 0);
      if (!e) return e;
      upper = *e;
    }
  }
  if (auto rp = requireRp(p); !rp) return fail(rp.error());
  // The type is checked after the ")" has been consumed, so the error is raised with the whole
  // group read.
  auto type = nodeType(left);
  if (type != TypeCode::string) {
    std::string message = msg::expectedStringExpression(typeName(type.value_or(TypeCode::unknown)));
    if (auto st = ctx.sink.errorWithCode(line, ctx.currentFile, "354", message); !st) return fail(st.error());
    return fail(ErrorCode::SyntaxError);
  }
  // Missing and poison bounds pass through uncast, which keeps an already reported mistake from
  // causing another message.
  auto castBound = [&](AstNode* bound) -> Result<AstNode*> {
    if (!bound || bound->is(NodeKind::poison)) return bound;
    return makeTypecast(ctx.sink, ctx.arena, bound, TypeCode::uinteger, line, ctx.currentFile);
  };
  // Must be taken before lower is overwritten. A single bound is cast once and the result reused,
  // so a failing conversion is not reported twice.
  const bool oneBound = upper == lower;
  auto lo = castBound(lower);
  if (!lo) return lo;
  auto hi = oneBound ? lo : castBound(upper);
  if (!hi) return hi;
  lower = *lo;
  upper = *hi;
  auto slice = makeStrSlice(ctx, line, left, lower, upper);
  if (!slice) return slice;
  return *slice ? *slice : poisonNode(ctx, line);
}

// Parses the right operand and joins it to the left one. The minimum level given to the right side
// decides the grouping, and some operators also convert their operands first.
Result<AstNode*> binaryStep(ParserState& p, AstNode* left, const Token& op, std::uint32_t level) {
  CompileContext& ctx = p.ctx;
  const std::uint32_t line = op.line;
  const KeywordOperator* keyword = keywordOperator(op);
  // The dereference relies on the caller passing only tokens with a level above 0 other than LP
  // and DOT; for these one of the two lookups succeeds.
  BinaryOp code = keyword ? keyword->op : *tokenBinaryOp(op.kind);
  // ANDALSO and ORELSE fold like AND and OR.
  BinaryOp foldAs = code == BinaryOp::ANDALSO ? BinaryOp::AND : code == BinaryOp::ORELSE ? BinaryOp::OR : code;
  FoldFunction fold = foldFunctionFor(foldAs);
  // Replaces the caller's pointer with the cast node. A null or poison operand is left alone and
  // counts as success.
  auto castOrNone = [&](AstNode*& node, TypeCode type) -> Status {
    if (!node || node->is(NodeKind::poison)) return {};
    auto cast = makeTypecast(ctx.sink, ctx.arena, node, type, line, ctx.currentFile);
    if (!cast) return fail(cast.error());
    if (!*cast) return fail(ErrorCode::SyntaxError);
    node = *cast;
    return {};
  };
  AstNode* right = nullptr;
  if (code == BinaryOp::POW) {
    // 13 is one below the level of POW, so a following POW is taken into the right side: 2 ^ 3 ^ 2
    // is read as 2 ^ (3 ^ 2).
    auto r = parseExpression(p, 13);
    if (!r) return r;
    right = *r;
    if (!left || !right) return fail(ErrorCode::SyntaxError);
    if (auto st = castOrNone(left, TypeCode::float_); !st) return fail(st.error());
    if (auto st = castOrNone(right, TypeCode::float_); !st) return fail(st.error());
  } else if (code == BinaryOp::SHL || code == BinaryOp::SHR) {
    // Passing the operator's own level 9 groups shifts from the left. A fixed or float left side
    // is converted to ulong, while other types keep theirs; the shift count becomes ubyte.
    auto r = parseExpression(p, 9);
    if (!r) return r;
    right = *r;
    if (!left || !right) return fail(ErrorCode::SyntaxError);
    auto lt = nodeType(left);
    if (lt == TypeCode::fixed || lt == TypeCode::float_)
      if (auto st = castOrNone(left, TypeCode::ulong); !st) return fail(st.error());
    if (auto st = castOrNone(right, TypeCode::ubyte); !st) return fail(st.error());
  } else {
    // The right side stops at an operator of equal level, so 8 - 3 - 2 becomes (8 - 3) - 2.
    auto r = parseExpression(p, level);
    if (!r) return r;
    right = *r;
  }
  if (!left || !right) return fail(ErrorCode::SyntaxError);
  // The option swaps only the operator stored in the node. The fold function was chosen earlier
  // and is the same for both spellings.
  if (ctx.options.bool_short_circuit) {
    if (code == BinaryOp::AND) code = BinaryOp::ANDALSO;
    if (code == BinaryOp::OR) code = BinaryOp::ORELSE;
  }
  auto node = makeBinary(ctx, line, code, left, right, fold, std::nullopt);
  if (!node) return node;
  return *node ? *node : poisonNode(ctx, line);
}

}  // namespace

// A higher number binds tighter, and 0 marks a token that cannot continue an expression. Operator
// words take their level from the keyword table.
std::uint32_t tokenPrecedence(const Token& token) {
  switch (token.kind) {
    case TokenKind::LP:
    // The highest level, so a call, slice or field access attaches to its operand before any
    // binary operator can take it.
    case TokenKind::DOT: return 15;
    case TokenKind::POW: return 14;
    case TokenKind::MUL:
    case TokenKind::DIV: return 12;
    case TokenKind::PLUS:
    case TokenKind::MINUS: return 10;
    case TokenKind::SHL:
    case TokenKind::SHR: return 9;
    case TokenKind::BAND: return 8;
    case TokenKind::BXOR: return 7;
    case TokenKind::BOR: return 5;
    case TokenKind::EQ:
    case TokenKind::NE:
    case TokenKind::LT:
    case TokenKind::LE:
    case TokenKind::GT:
    case TokenKind::GE: return 4;
    case TokenKind::ID: {
      const KeywordOperator* k = keywordOperator(token);
      return k ? k->level : 0;
    }
    default: return 0;
  }
}

// Gives 0 when no token is left, the same answer as for a token that ends the expression.
Result<std::uint32_t> peekPrecedence(ParserState& p) {
  if (auto st = fillLookahead(p, 1); !st) return fail(st.error());
  return p.tokens.empty() ? 0 : tokenPrecedence(p.tokens.front());
}

// Meant for text already known to be an operator word, since other text comes back as OR without
// an error.
BinaryOp keywordBinaryOp(std::string_view text) {
  for (const KeywordOperator& k : kKeywordOperators)
    if (text == k.word) return k.op;
  return BinaryOp::OR;
}

// Reads one operand and then every operator whose level is above minPrecedence. The token that
// ends the expression stays in the queue for the caller.
Result<AstNode*> parseExpression(ParserState& p, std::uint32_t minPrecedence) {
  DepthGuard guard(p.expressionDepth);
  // The guard has already counted this call, so a depth of 500 passes and 501 is refused.
  // Left-grouped chains like 1 + 1 + 1 do not add up, because they are handled in a loop.
  if (p.expressionDepth > MaxExpressionDepth)
    return fail(syntaxErrorAndSkip(p, msg::NestedTooDeeply, "344"));
  if (auto st = fillLookahead(p, 1); !st) return fail(st.error());
  if (p.tokens.empty()) return fail(reportUnexpectedToken(p, nullptr));
  // A copy is needed because the token is consumed next, yet is still used by parsePrimary and for
  // the error.
  Token first = p.tokens.front();
  if (auto st = consumeToken(p); !st) return fail(st.error());
  auto primary = parsePrimary(p, first);
  if (!primary) return primary;
  if (!*primary) return fail(reportUnexpectedToken(p, &first));
  return parseOperatorChain(p, *primary, minPrecedence);
}

// Extends left for as long as operators bind tighter than minPrecedence. In 1 + 2 * 3 the plus
// reads its right side at level 10, where the level 12 of the star is higher, so that inner call
// returns 2 * 3 and the addition is built last.
Result<AstNode*> parseOperatorChain(ParserState& p, AstNode* left, std::uint32_t minPrecedence) {
  for (;;) {
    if (auto st = fillLookahead(p, 1); !st) return fail(st.error());
    if (p.tokens.empty()) return left;
    std::uint32_t level = tokenPrecedence(p.tokens.front());
    if (level <= minPrecedence) return left;
    Token op = p.tokens.front();
    if (auto st = consumeToken(p); !st) return fail(st.error());
    Result<AstNode*> next = left;
    if (op.kind == TokenKind::DOT) {
      next = fieldAccessStep(p, left, op.line);
    } else if (op.kind == TokenKind::LP) {
      auto hasTo = groupHoldsTo(p);
      if (!hasTo) return fail(hasTo.error());
      // A plain name without TO may be a call, an array element or a string position, so it goes
      // by name; everything else in front of "(" can only be sliced.
      if (!*hasTo && left->is(NodeKind::id))
        next = callOrIndexStep(p, left, op.line);
      else
        next = sliceStep(p, left, *hasTo, op.line);
    } else {
      next = binaryStep(p, left, op, level);
    }
    if (!next) return next;
    left = *next;
  }
}

// Expects at least one argument and leaves the closing parenthesis to the caller, which also has
// to deal with an empty list.
Result<AstNode*> parseArgumentList(ParserState& p) {
  CompileContext& ctx = p.ctx;
  auto list = newNode(ctx.arena, ArgListNode{});
  if (!list) return list;
  bool poisoned = false;
  for (bool first = true;; first = false) {
    if (!first) {
      if (!frontIsKind(p, TokenKind::COMMA)) break;
      if (auto st = consumeToken(p); !st) return fail(st.error());
    }
    auto arg = parseArgument(p);
    if (!arg) return fail(arg.error());
    if (!arg->value) return fail(ErrorCode::SyntaxError);
    // Parsing goes on after a poison argument, so the remaining ones are still consumed and
    // checked; the list as a whole is replaced by poison only at the end.
    if (arg->value->is(NodeKind::poison)) poisoned = true;
    auto node = makeArgument(ctx, arg->value, p.lexer.line, arg->keyword);
    if (!node) return node;
    auto pushed = appendArgument(ctx, *list, *node);
    if (!pushed) return pushed;
  }
  if (poisoned) return poisonNode(ctx, p.lexer.line);
  return *list;
}

// Two tokens of lookahead tell a named argument, an ID followed by WEQ, from a positional one.
Result<ParsedArgument> parseArgument(ParserState& p) {
  if (auto st = fillLookahead(p, 2); !st) return fail(st.error());
  if (p.tokens.size() >= 2 && p.tokens[0].kind == TokenKind::ID && p.tokens[1].kind == TokenKind::WEQ) {
    // The name goes into the arena before its token is consumed, because the returned
    // ParsedArgument holds only a view of it.
    auto name = p.ctx.arena.texts.copy(p.tokens[0].text);
    if (!name) return fail(name.error());
    for (int i = 0; i < 2; ++i)
      if (auto st = consumeToken(p); !st) return fail(st.error());
    auto value = parseExpression(p, 0);
    if (!value) return fail(value.error());
    return ParsedArgument{*value, *name};
  }
  auto value = parsePositionalArgument(p);
  if (!value) return fail(value.error());
  return ParsedArgument{*value, {}};
}

// An array name not followed by "(" passes the whole array; with "(" it is an ordinary expression
// and goes on to parseExpression.
Result<AstNode*> parsePositionalArgument(ParserState& p) {
  if (auto st = fillLookahead(p, 2); !st) return fail(st.error());
  if (!p.tokens.empty() && p.tokens[0].kind == TokenKind::ARRAY_ID &&
      (p.tokens.size() < 2 || p.tokens[1].kind != TokenKind::LP)) {
    Token name = p.tokens[0];
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto array = lookupArray(p.ctx, name.text, name.line);
    if (!array) return array;
    if (!*array) return fail(ErrorCode::SyntaxError);
    // Passing the array reads it: its element stores must stay.
    Symbol& passed = (*array)->symbol();
    passed.accessed = true;
    // The routine may ask LBOUND/UBOUND of its parameter, which only the
    // caller's bound tables can answer.
    if (passed.cls() == SymbolClass::array && passed.storage != SymbolStorage::parameter) {
      passed.lboundTable = true;
      passed.uboundTable = true;
    }
    markUsed(p.ctx, (*array)->symbol());
    return *array;
  }
  return parseExpression(p, 0);
}

// A token of another kind is reported but not consumed here.
Result<Token> expectOneOfTokens(ParserState& p, std::initializer_list<TokenKind> kinds) {
  if (auto st = fillLookahead(p, 1); !st) return fail(st.error());
  if (!p.tokens.empty()) {
    for (TokenKind k : kinds) {
      if (p.tokens.front().kind != k) continue;
      Token t = p.tokens.front();
      if (auto st = consumeToken(p); !st) return fail(st.error());
      return t;
    }
  }
  return fail(reportUnexpectedToken(p, p.tokens.empty() ? nullptr : &p.tokens.front()));
}

bool peekKeyword(ParserState& p, std::string_view word) {
  const Token* t = peekToken(p);
  return t && t->kind == TokenKind::ID && t->text == word;
}

// Accepts a built-in type, then a dotted name that resolves, then a type declared in some open
// scope. The token is consumed only once one of these has matched.
Result<std::string_view> parseTypeName(ParserState& p) {
  const Token* t = peekToken(p);
  if (!t || t->kind != TokenKind::ID) return fail(reportUnexpectedToken(p, t));
  static constexpr std::string_view builtinTypes[] = {"BYTE", "UBYTE", "INTEGER", "UINTEGER", "LONG",
                                                      "ULONG", "FIXED", "FLOAT", "STRING"};
  bool accepted = false;
  for (std::string_view name : builtinTypes) accepted = accepted || t->text == name;
  if (!accepted && t->text.find('.') != std::string::npos) {
    auto found = resolveQualifiedName(p.ctx, t->text, t->line);
    if (!found) return fail(found.error());
    if (!*found) return fail(ErrorCode::SyntaxError);
    accepted = true;
  }
  if (!accepted && t->text.size() <= 64) {
    // Declared types are looked up in lower case, so Point is searched as point. The text returned
    // keeps the written spelling, and a plain name over 64 characters is not searched at all.
    std::string lower = asciiLower(t->text);
    const auto& scopes = p.ctx.symbols.scopes;
    for (auto it = scopes.rbegin(); it != scopes.rend() && !accepted; ++it) accepted = (*it)->types.contains(lower);
  }
  if (!accepted) return fail(reportUnexpectedToken(p, t));
  // Copied before the token is consumed, because the result is a view that has to outlive it.
  auto text = p.ctx.arena.texts.copy(t->text);
  if (!text) return fail(text.error());
  if (auto st = consumeToken(p); !st) return fail(st.error());
  return *text;
}

Result<AstNode*> parseEndStatement(ParserState& p) {
  auto end = expectKeyword(p, "END");
  if (!end) return fail(end.error());
  AstNode* code = nullptr;
  const Token* next = peekToken(p);
  // Only a newline, a colon or the lack of a token means that no exit code was written; otherwise
  // an expression is expected.
  if (next && next->kind != TokenKind::NEWLINE && next->kind != TokenKind::CO) {
    auto e = parseExpression(p, 0);
    if (!e) return e;
    code = *e;
  }
  if (!code) {
    auto zero = makeNumber(p.ctx, NumberValue::ofInt(0), end->line, std::nullopt);
    if (!zero) return zero;
    code = *zero;
  }
  AstNode* children[] = {code};
  return makeSentence(p.ctx, SourcePos{end->start, end->end, end->line, end->column}, SentenceKind::END, children,
                      false);
}

// Counterpart of attributeTempKind for attributes that stand as statements of their own. An
// unlisted word yields INK, so the caller must have checked the word.
SentenceKind attributeSentenceKind(std::string_view keyword) {
  struct Row {
    std::string_view word;
    SentenceKind kind;
  };
  static constexpr Row rows[] = {
      {"ITALIC", SentenceKind::ITALIC}, {"BOLD", SentenceKind::BOLD},     {"INK", SentenceKind::INK},
      {"PAPER", SentenceKind::PAPER},   {"BORDER", SentenceKind::BORDER}, {"BRIGHT", SentenceKind::BRIGHT},
      {"FLASH", SentenceKind::FLASH},   {"OVER", SentenceKind::OVER},     {"INVERSE", SentenceKind::INVERSE},
  };
  for (const Row& r : rows)
    if (keyword == r.word) return r.kind;
  return SentenceKind::INK;
}

}  // namespace mvn

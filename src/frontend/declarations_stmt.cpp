/*
 * Parses declaration statements, REDIM and ERASE from the token stream, enters the names in the
 * symbol table, and returns nodes for the work left to the generated program. parseDim reads
 * names, bounds and type in that order, then lets the next token choose between an array, a scalar
 * with a value, a scalar at an address, or plain names. A failed Result ends the statement. A
 * Result holding nullptr means either that the symbol table already holds everything needed, or
 * that an error went to the sink and parsing can continue. The helpers share the token queue and
 * the compile context, so the order of their calls is the order of the grammar.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "common/text.h"
#include "frontend/builders.h"
#include "frontend/keywords.h"
#include "frontend/messages.h"
#include "frontend/statements.h"
#include "frontend/stmt_support.h"
#include "semantic/builders.h"
#include "semantic/declare.h"
#include "semantic/expr.h"
#include "semantic/fold.h"
#include "semantic/resolve.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {
namespace {

// Array initializers nested deeper than this are refused: no array has that
// many dimensions, and the reader must not exhaust the stack.
constexpr std::uint32_t kMaxInitializerDepth = 64;

// The text views the arena copy that parseDim makes, so it stays valid after the name's token has
// been consumed.
struct DeclaredName {
  std::string_view text;
  std::uint32_t line = 0;
};

// An initializer is a `block` of rows or elements (a list) or an expression (a leaf).
bool isList(const AstNode* n) { return n->is(NodeKind::block); }
// The node must be a block: test isList first, unless it comes straight from parseInitializer,
// which returns nothing else on success.
const NodeList& listItems(const AstNode* n) { return n->as<BlockNode>().statements; }

// A constant bound: one past the 64-bit range counts as the nearest 64-bit
// value, so that the range checks and the size check report it.
std::optional<std::int64_t> boundValue(const AstNode* n) {
  if (auto v = constIntValue(n)) return v;
  if (n && n->is(NodeKind::number)) {
    const NumberValue& v = n->as<NumberNode>().value;
    // NaN has no nearest integer, so it falls through and counts as a bound unknown at compile
    // time. A literal such as 1e30 that constIntValue cannot give becomes the largest 64-bit
    // value.
    if (v.isFloat() && !std::isnan(v.floatValue()))
      return v.floatValue() < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return std::nullopt;
}

// After reporting a bad bound this returns nullptr rather than failing, so that parseBoundList can
// drop the bound and read the ones after it.
Result<AstNode*> makeBound(ParserState& p, AstNode* lower, AstNode* upper, std::uint32_t line) {
  // A bound is a number: a string or a whole record has no value to size by.
  for (const AstNode* b : {lower, upper}) {
    const auto type = nodeType(b);
    if (type == TypeCode::string || type == TypeCode::record) {
      const bool text = type == TypeCode::string;
      if (auto st = p.sink.errorWithCode(line, p.ctx.currentFile, text ? "313" : "311",
                                         text ? kStringIsNotAValue : kRecordIsNotAValue);
          !st)
        return fail(st.error());
      return nullptr;
    }
  }
  auto lo = boundValue(lower);
  auto hi = boundValue(upper);
  // The range can be judged only when both ends are constant; a bound with a run-time end becomes
  // a node without these checks. 3 TO 3 passes and means one element, while 5 TO 3 is reported.
  if (lo && hi) {
    if (*lo < 0) {
      if (auto st = p.sink.errorWithCode(line, p.ctx.currentFile, "264", msg::BoundsBelowZero); !st) return fail(st.error());
      return nullptr;
    }
    if (*hi < *lo) {
      if (auto st = p.sink.errorWithCode(line, p.ctx.currentFile, "265", msg::LowerAboveUpper); !st) return fail(st.error());
      return nullptr;
    }
  }
  return newNode(p.ctx.arena, BoundNode{lower, upper});
}

// Reads either `upper` or `lower TO upper`. A single expression is the upper end and the
// array_base option supplies the lower one: with base 0, `(9)` means 0 TO 9, ten elements, and
// with base 1 it means nine.
Result<AstNode*> parseBound(ParserState& p) {
  // The bound's own line: once its last token is read, the lexer may stand on
  // the next line already.
  const Token* start = peekToken(p);
  const std::uint32_t line = start ? start->line : p.lexer.line;
  // Whether this expression is the lower or the upper end is not known until the token after it
  // has been seen.
  auto first = parseExpression(p, 0);
  if (!first) return first;
  if (!*first) return fail(ErrorCode::SyntaxError);
  AstNode* lower = nullptr;
  AstNode* upper = nullptr;
  if (peekKeyword(p, "TO")) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto u = parseExpression(p, 0);
    if (!u) return u;
    if (!*u) return fail(ErrorCode::SyntaxError);
    lower = *first;
    upper = *u;
  } else {
    auto base = makeNumber(p.ctx, NumberValue::ofInt(p.ctx.options.array_base), line, std::nullopt);
    if (!base) return base;
    lower = *base;
    upper = *first;
  }
  return makeBound(p, lower, upper, line);
}

Result<AstNode*> parseBoundList(ParserState& p) {
  BoundListNode list;
  for (;;) {
    auto bound = parseBound(p);
    if (!bound) return bound;
    // A bound that was reported is left out, so the list can be shorter than what was written, or
    // even empty.
    if (*bound) list.bounds.push_back(*bound);
    if (!frontIsKind(p, TokenKind::COMMA)) break;
    if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  return newNode(p.ctx.arena, std::move(list));
}

// Reads one brace level and calls itself for each nested one. The token after the opening brace
// settles what the level holds: another brace means rows throughout, anything else means elements.
// Callers start at depth 0.
Result<AstNode*> parseInitializer(ParserState& p, std::uint32_t depth) {
  // Depths 0 to 63 are read, which makes 64 levels; the test comes before any token is consumed or
  // any deeper call is made.
  if (depth >= kMaxInitializerDepth) return fail(syntaxErrorAndSkip(p, msg::NestedTooDeeply, "344"));
  if (auto lb = expectToken(p, TokenKind::LBRACE); !lb) return fail(lb.error());
  NodeList items;
  if (frontIsKind(p, TokenKind::LBRACE)) {
    for (;;) {
      auto row = parseInitializer(p, depth + 1);
      if (!row) return row;
      items.push_back(*row);
      // Each row is measured against the first, by its direct items only. In {{1, 2}, {3}} the
      // second row has one item against two, which is reported; reading goes on so that later rows
      // are checked too.
      if (listItems(*row).size() != listItems(items.front()).size()) {
        const Token* next = peekToken(p);
        std::uint32_t line = next ? next->line : p.lexer.line;
        if (auto st = errorAt(p, line, "111", msg::RowsDiffer); !st) return fail(st.error());
      }
      if (!frontIsKind(p, TokenKind::COMMA)) break;
      if (auto st = consumeToken(p); !st) return fail(st.error());
    }
  } else {
    for (;;) {
      auto e = parseExpression(p, 0);
      if (!e) return e;
      if (!*e) return fail(ErrorCode::SyntaxError);
      AstNode* leaf = *e;
      // Constants and string constants pass as they are. Another unary expression is wrapped as a
      // constant expression, and anything else is reported. The reported leaf is still appended,
      // which keeps the element count right for checkInitializerShape.
      if (!isStaticConstantExpr(leaf) && !isStringConstant(leaf)) {
        if (leaf->is(NodeKind::unary)) {
          auto wrapped = makeConstExpr(p.ctx, p.lexer.line, leaf);
          if (!wrapped) return wrapped;
          if (*wrapped) leaf = *wrapped;
        } else if (auto st = p.sink.errorWithCode(p.lexer.line, "", "008", msg::InitializerNotConstant); !st) {
          return fail(st.error());
        }
      }
      items.push_back(leaf);
      if (!frontIsKind(p, TokenKind::COMMA)) break;
      if (auto st = consumeToken(p); !st) return fail(st.error());
    }
  }
  if (auto rb = expectToken(p, TokenKind::RBRACE); !rb) return fail(rb.error());
  return newNode(p.ctx.arena, BlockNode{std::move(items)});
}

// upper - lower + 1 of a constant bound, saturated so that a bound no array
// can have never overflows.
std::int64_t elementCount(const AstNode* bound) {
  const BoundNode& b = bound->as<BoundNode>();
  // The sum is done in 128 bits because 0 TO the largest 64-bit value has one element more than 64
  // bits can count. An end without a constant value counts as 0 here, so callers must first make
  // sure that both ends are constant. 1 TO 10 gives 10 - 1 + 1 = 10.
  __int128 n = static_cast<__int128>(boundValue(b.upper).value_or(0)) - boundValue(b.lower).value_or(0) + 1;
  if (n > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(n);
}

// Whether the data of an array with constant bounds fits the 64 KiB that the
// Z80 addresses; the product is cut off as soon as it is too large.
bool dataFitsAddressSpace(std::span<AstNode* const> bounds, const DeclaredType& type) {
  constexpr __int128 kAddressSpace = 65536;
  // A record type without its record has no layout to measure, so it is let through.
  if (type.code == TypeCode::record && !type.record) return true;
  __int128 bytes = valueSize(type.record, type.code);
  for (const AstNode* b : bounds) {
    // With a run-time end the total cannot be known here, so the array is accepted.
    if (!boundValue(b->as<BoundNode>().lower) || !boundValue(b->as<BoundNode>().upper)) return true;
    std::int64_t n = elementCount(b);
    if (n <= 0) return true;
    bytes *= n;
    // Exactly 65536 bytes still fit: two-byte elements with dimensions of 256 and 128 give 512,
    // then 65536. Testing after each factor also keeps the product far inside 128 bits, since it
    // is at most 65536 before the next multiplication.
    if (bytes > kAddressSpace) return false;
  }
  return true;
}

// Walks the bounds and the initializer together, one dimension for each brace level. Bounds 0 TO 1
// and 0 TO 2 need two rows of three leaves. False means a mismatch was reported, and the walk
// stops there, so one bad initializer gives one message from here; a failed Result means the sink
// refused to go on.
Result<bool> checkInitializerShape(ParserState& p, std::span<AstNode* const> bounds, const AstNode* n,
                                   std::uint32_t line) {
  if (!bounds.empty() && isList(n)) {
    std::int64_t expected = elementCount(bounds.front());
    std::uint64_t count = listItems(n).size();
    // The sign is tested before the cast, because a negative count would turn into a huge unsigned
    // one.
    if (expected < 0 || static_cast<std::uint64_t>(expected) != count) {
      if (auto st = errorAt(p, line, "110", msg::vectorSizeMismatch(expected, count)); !st) return fail(st.error());
      return false;
    }
    for (const AstNode* child : listItems(n)) {
      auto ok = checkInitializerShape(p, bounds.subspan(1), child, line);
      if (!ok || !*ok) return ok;
    }
    return true;
  }
  // Only a leaf gets here with dimensions left over, since a list was dealt with above: the braces
  // are not nested deeply enough.
  if (!bounds.empty()) {
    if (auto st = errorAt(p, line, "109", msg::missingVectorDimensions(bounds.size())); !st) return fail(st.error());
    return false;
  }
  if (!isList(n)) return true;
  if (auto st = errorAt(p, line, "108", msg::extraVectorDimensions(listItems(n).size())); !st) return fail(st.error());
  return false;
}

AstNode* lookupInnermostFirst(ParserState& p, std::string_view name) { return lookupSymbol(p.ctx.symbols, name); }

// Whether the innermost scope, not the global one, holds the symbol under the name.
bool ownedByInnermost(CompileContext& ctx, std::string_view name, const AstNode* symbol) {
  // The symbol passed in must not be null, or it could equal the result of a lookup that finds
  // nothing.
  return !inGlobalScope(ctx.symbols) && scopeLookup(currentScope(ctx.symbols), stripSigil(name)) == symbol;
}

// Declares one array, whose bounds node is a bound list that may be empty. What follows the type
// decides the rest: AT places the array at an address, = or => reads an initializer, and anything
// else leaves it without either. The result is nullptr when the name does not end up as an array.
Result<AstNode*> parseArrayDim(ParserState& p, const Token& kw, const DeclaredName& name, AstNode* bounds,
                               const DeclaredType& type, bool dynamic, bool isStatic) {
  CompileContext& ctx = p.ctx;
  // The array is still declared, so that its uses report nothing more; the
  // error stops the compile before any element data is laid out.
  if (!dynamic && !dataFitsAddressSpace(bounds->as<BoundListNode>().bounds, type))
    if (auto st = p.sink.errorWithCode(name.line, p.lexer.fileName, "266", msg::arrayTooLarge(name.text)); !st)
      return fail(st.error());
  AstNode* address = nullptr;
  if (peekKeyword(p, "AT")) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto a = parseExpression(p, 0);
    if (!a) return a;
    if (!*a) return fail(ErrorCode::SyntaxError);
    if (auto st = guardStatus([&] { ctx.declaredValues.push_back(*a); }); !st) return fail(st.error());
    bool nonConstant = !isStaticConstantExpr(*a);
    auto declared = declareArray(ctx, name.text, name.line, type, bounds, nullptr, dynamic, isStatic, nonConstant);
    if (!declared) return declared;
    // After a reported clash the name may stand for some other symbol, whose
    // address must not change.
    AstNode* symbol = *declared;
    if (!symbol) return nullptr;
    AstNode* cast = *a;
    if (!cast->is(NodeKind::poison)) {
      auto c = makeTypecast(ctx.sink, ctx.arena, cast, TypeCode::uinteger, kw.line, ctx.currentFile);
      if (!c) return c;
      if (!*c) return fail(ErrorCode::SyntaxError);
      cast = *c;
    }
    Symbol& s = symbol->symbol();
    s.address = cast;
    s.hasAddress = true;
    s.used = true;  // memory that PEEK, POKE and other code see: no store to it is unread
    // A dynamic array receives its address at run time, so the declaration node has to carry it.
    // For other arrays the address stays in the symbol alone and the node's address is null.
    if (s.cls() == SymbolClass::array && s.array().dynamic) {
      s.array().runtimeAddress = true;
      address = cast;
    } else if (ownedByInnermost(ctx, name.text, symbol) && s.storage == SymbolStorage::local) {
      // A local array at a fixed address does not live in the stack frame, so it moves to global
      // storage. The ownership test keeps a symbol found in some outer scope from being moved.
      if (auto st = promoteToGlobalStorage(ctx.symbols, ctx.arena, stripSigil(name.text)); !st) return fail(st.error());
    }
  } else if (frontIsKind(p, TokenKind::EQ) || frontIsKind(p, TokenKind::RIGHTARROW)) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto init = parseInitializer(p, 0);
    if (!init) return init;
    const NodeList& list = bounds->as<BoundListNode>().bounds;
    // Both ends must be constant before the shape check, because elementCount would take a missing
    // value as 0. An empty bound list passes this loop, and the shape check then reports the
    // braces as extra dimensions.
    for (const AstNode* b : list) {
      const BoundNode& bn = b->as<BoundNode>();
      if (!constIntValue(bn.lower) || !constIntValue(bn.upper))
        return fail(errorAndFail(p, kw.line, "104", msg::InitializerWithDynamicBound, p.lexer.fileName));
    }
    auto shape = checkInitializerShape(p, list, *init, kw.line);
    if (!shape) return fail(shape.error());
    // The mismatch has already been reported, so this only ends the statement.
    if (!*shape) return fail(ErrorCode::SyntaxError);
    auto declared = declareArray(ctx, name.text, name.line, type, bounds, *init, dynamic, isStatic, false);
    if (!declared) return declared;
    // The symbol's type is tested as well as the parsed one, because the declared array can turn
    // out to be of strings when the parsed type does not say so.
    AstNode* symbol = lookupInnermostFirst(p, name.text);
    if (type.code == TypeCode::string || (symbol && symbol->symbol().type.code == TypeCode::string))
      return fail(errorAndFail(p, kw.line, "021", msg::CannotInitializeStringArray, ""));
  } else {
    auto declared = declareArray(ctx, name.text, name.line, type, bounds, nullptr, dynamic, isStatic, false);
    if (!declared) return declared;
  }
  // The name is looked up afresh because after a clash it may stand for something other than an
  // array, and then there is no declaration to emit.
  AstNode* symbol = lookupInnermostFirst(p, name.text);
  if (!symbol || symbol->symbol().cls() != SymbolClass::array) return nullptr;
  Symbol& s = symbol->symbol();
  return newNode(ctx.arena, ArrayDeclNode{s.node ? s.node : symbol, bounds, address, true});
}

// Call this only after declareVariable has succeeded. It reaches the new variable through
// accessVariable, and gives the symbol's own node when it has one.
Result<AstNode*> accessDeclared(ParserState& p, const DeclaredName& name) {
  auto v = accessVariable(p.ctx, name.text, name.line, std::nullopt);
  if (!v) return v;
  if (!*v) return fail(ErrorCode::SyntaxError);
  Symbol& s = (*v)->symbol();
  return s.node ? s.node : *v;
}

// Handles `= value` for both variables and constants. The value is parsed before the name is
// declared, so the name inside its own initializer does not refer to this declaration. A constant
// value is stored with the symbol and yields no node; a variable with any other value yields an
// assignment or a record copy.
Result<AstNode*> parseScalarValue(ParserState& p, const Token& kw, bool isDim, const DeclaredName& name,
                                  DeclaredType type, const Token& eq) {
  CompileContext& ctx = p.ctx;
  auto e = parseExpression(p, 0);
  if (!e) return e;
  if (!*e) return fail(ErrorCode::SyntaxError);
  AstNode* value = *e;
  if (value->is(NodeKind::unary) && isStaticConstantExpr(value)) {
    auto wrapped = makeConstExpr(ctx, eq.line, value);
    if (!wrapped) return wrapped;
    if (!*wrapped) return fail(ErrorCode::SyntaxError);
    value = *wrapped;
  }
  // Without an AS clause the value decides the type. If the value has no type either, the float
  // set by parseAsClause remains.
  if (type.implicit) {
    // A truth value is stored as the byte it is: no variable is of type boolean.
    if (auto t = nodeType(value)) type.code = *t == TypeCode::boolean ? TypeCode::ubyte : *t;
    if (type.code == TypeCode::record) type.record = const_cast<RecordType*>(recordTypeOf(value));
    type.line = p.lexer.line;
  }
  SourcePos at = tokenPos(kw);
  // A record is copied whole instead of being cast, so both sides must have the very same record
  // type, compared by pointer and not by layout. A poison value skips the test.
  if (isDim && type.code == TypeCode::record) {
    if (!value->is(NodeKind::poison) && (nodeType(value) != TypeCode::record || recordTypeOf(value) != type.record))
      return fail(errorAndFail(p, eq.line, "113", msg::RecordAssignMismatch, p.lexer.fileName));
    auto declared = declareVariable(ctx, name.text, name.line, type, nullptr, SymbolKind::var);
    if (!declared) return declared;
    if (!*declared) return fail(ErrorCode::SyntaxError);
    auto variable = accessDeclared(p, name);
    if (!variable) return variable;
    return makeRecordCopy(ctx, at, *variable, value);
  }
  if (!value->is(NodeKind::poison)) {
    auto cast = makeTypecast(ctx.sink, ctx.arena, value, type.code, eq.line, ctx.currentFile);
    if (!cast) return cast;
    if (!*cast) return fail(ErrorCode::SyntaxError);
    value = *cast;
  }
  // A string does not count as constant here, so a string variable is filled by a run-time
  // assignment even when its value is a literal.
  bool constant = isStaticConstantExpr(value) && type.code != TypeCode::string;
  if (isDim) {
    auto declared = declareVariable(ctx, name.text, name.line, type, constant ? value : nullptr, SymbolKind::var);
    if (!declared) return declared;
    if (!*declared) return fail(ErrorCode::SyntaxError);
    if (constant) return nullptr;
    auto variable = accessDeclared(p, name);
    if (!variable) return variable;
    AstNode* children[] = {*variable, value};
    return makeSentence(ctx, at, SentenceKind::LET, children, false);
  }
  // String constants need their own test, because the flag above is false for every string.
  if (!constant && !isStringConstant(value))
    return fail(errorAndFail(p, eq.line, "008", msg::InitializerNotConstant, ""));
  auto declared = declareVariable(ctx, name.text, name.line, type, value, SymbolKind::const_);
  if (!declared) return declared;
  return nullptr;
}

// Places a scalar at a fixed address. The variable is declared first because the address is
// attached to its symbol, and no node is returned since nothing has to run.
Result<AstNode*> parseScalarAddress(ParserState& p, const DeclaredName& name, const DeclaredType& type,
                                    const Token& at) {
  CompileContext& ctx = p.ctx;
  auto e = parseExpression(p, 0);
  if (!e) return e;
  if (!*e) return fail(ErrorCode::SyntaxError);
  if (auto st = guardStatus([&] { ctx.declaredValues.push_back(*e); }); !st) return fail(st.error());
  auto declared = declareVariable(ctx, name.text, name.line, type, nullptr, SymbolKind::var);
  if (!declared) return declared;
  if (!*declared) return fail(ErrorCode::SyntaxError);
  Symbol& s = (*declared)->symbol();
  AstNode* address = *e;
  // A constant expression is unwrapped and its inner expression stored without a cast; other
  // constants are cast to uinteger below.
  if (address->is(NodeKind::constexpr_)) {
    s.address = address->as<ConstExprNode>().expr;
  } else if (!isStaticConstantExpr(address)) {
    // The variable stays declared, without an address, so that later uses of the name still find
    // it.
    if (auto st = errorAt(p, at.line, "011", msg::AddressNotConstant); !st) return fail(st.error());
    return nullptr;
  } else {
    auto cast = castNode(ctx, TypeCode::uinteger, address, at.line);
    if (!cast) return cast;
    if (!*cast) return fail(ErrorCode::SyntaxError);
    s.address = *cast;
    s.accessed = true;
  }
  s.hasAddress = true;
  s.used = true;  // memory that PEEK, POKE and other code see: no store to it is unread
  if (ownedByInnermost(ctx, name.text, *declared) && s.storage == SymbolStorage::local)
    if (auto st = promoteToGlobalStorage(ctx.symbols, ctx.arena, stripSigil(name.text)); !st) return fail(st.error());
  return nullptr;
}

}  // namespace

// Gives the type after AS, or float marked implicit when there is no AS. The mark matters to
// parseScalarValue, which replaces an implicit type with that of the value.
Result<DeclaredType> parseAsClause(ParserState& p) {
  if (peekKeyword(p, "AS")) {
    // The token is copied because consuming it removes it from the front of the queue, and its
    // line is needed afterwards.
    Token as = p.tokens.front();
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto name = parseTypeName(p);
    if (!name) return fail(name.error());
    auto type = resolveTypeName(p.ctx, *name, as.line, false);
    if (!type) return type;
    // If the name gives no usable type, float stands in so that the declaration can still be
    // completed.
    if (!type->present) return DeclaredType{nullptr, as.line, TypeCode::float_, true, true};
    return type;
  }
  auto type = resolveTypeName(p.ctx, "float", currentLine(p), true);
  if (!type) return type;
  type->implicit = true;
  type->present = true;
  return type;
}

// Any opening word other than DIM makes this a constant declaration, which needs a value and for
// which DYNAMIC and STATIC are not recognised. Names are collected before anything is declared,
// because their bounds and type come after them.
Result<AstNode*> parseDim(ParserState& p) {
  auto kw = expectOneOfTokens(p, {TokenKind::ID});
  if (!kw) return fail(kw.error());
  bool isDim = kw->text == "DIM";
  bool dynamic = false;
  bool isStatic = false;
  if (isDim && peekKeyword(p, "DYNAMIC")) {
    dynamic = true;
    if (auto st = consumeToken(p); !st) return fail(st.error());
  } else if (isDim && peekKeyword(p, "STATIC")) {
    isStatic = true;
    if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  std::vector<DeclaredName> names;
  for (;;) {
    auto t = expectOneOfTokens(p, {TokenKind::ID, TokenKind::ARRAY_ID});
    if (!t) return fail(t.error());
    // Keywords arrive as ID tokens too, so the token kind alone would let one through as a name.
    if (isKeywordName(t->text)) return fail(reportUnexpectedToken(p, &*t));
    auto text = p.ctx.arena.texts.copy(t->text);
    if (!text) return fail(text.error());
    names.push_back(DeclaredName{*text, t->line});
    if (!frontIsKind(p, TokenKind::COMMA)) break;
    if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  AstNode* bounds = nullptr;
  // From here on, a non-null bounds pointer is what marks an array. Empty parentheses therefore
  // still need an empty list node; leaving the pointer null would declare a scalar.
  if (frontIsKind(p, TokenKind::LP)) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    if (frontIsKind(p, TokenKind::RP)) {
      auto empty = newNode(p.ctx.arena, BoundListNode{});
      if (!empty) return empty;
      bounds = *empty;
    } else {
      auto list = parseBoundList(p);
      if (!list) return list;
      bounds = *list;
    }
    if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
  } else if (dynamic || isStatic) {
    return fail(errorAndFail(p, kw->line, "100", msg::DynamicStaticOnArrays, p.lexer.fileName));
  }
  auto type = parseAsClause(p);
  if (!type) return fail(type.error());
  // A parenthesis right after a record type looks like a constructor call without its equals sign.
  // The message depends on whether a function with the record's name is known.
  if (!bounds && type->code == TypeCode::record && frontIsKind(p, TokenKind::LP)) {
    std::uint32_t line = p.tokens.front().line;
    std::string_view typeName = type->record ? type->record->name : std::string_view{};
    AstNode* ctor = lookupSymbol(p.ctx.symbols, typeName);
    bool hasCtor = ctor && ctor->symbol().cls() == SymbolClass::func && ctor->symbol().func().kind == SymbolKind::function;
    std::string text = hasCtor ? msg::missingEqualsMessage(typeName, typeName) : msg::undeclaredConstructorMessage(typeName);
    return fail(errorAndFail(p, line, hasCtor ? "101" : "102", text, p.lexer.fileName));
  }
  if (bounds) {
    if (names.size() > 1) return fail(errorAndFail(p, kw->line, "103", msg::OneArrayPerDim, p.lexer.fileName));
    return parseArrayDim(p, *kw, names.front(), bounds, *type, dynamic, isStatic);
  }
  if (frontIsKind(p, TokenKind::EQ) || peekKeyword(p, "AT")) {
    // Copied before it is consumed: its kind selects the value or the address form, and its line
    // goes into later error messages.
    Token token = p.tokens.front();
    if (auto st = consumeToken(p); !st) return fail(st.error());
    if (names.size() > 1) return fail(errorAndFail(p, kw->line, "112", msg::InitializeOneByOne, p.lexer.fileName));
    if (token.kind == TokenKind::EQ) return parseScalarValue(p, *kw, isDim, names.front(), *type, token);
    return parseScalarAddress(p, names.front(), *type, token);
  }
  if (!isDim) return fail(errorAndFail(p, kw->line, "114", msg::ConstantsMustBeInitialized, p.lexer.fileName));
  // All the names get the same type and no value. A clash that comes back as nullptr does not stop
  // the names after it.
  for (const DeclaredName& n : names) {
    auto declared = declareVariable(p.ctx, n.text, n.line, *type, nullptr, SymbolKind::var);
    if (!declared) return declared;
  }
  return nullptr;
}

// The new bounds are read before the name is looked up, so errors in them surface before a
// complaint that the name is not an array.
Result<AstNode*> parseRedim(ParserState& p) {
  auto kw = expectKeyword(p, "REDIM");
  if (!kw) return fail(kw.error());
  bool preserve = false;
  if (peekKeyword(p, "PRESERVE")) {
    preserve = true;
    if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  auto name = expectOneOfTokens(p, {TokenKind::ID, TokenKind::ARRAY_ID});
  if (!name) return fail(name.error());
  if (auto lp = expectToken(p, TokenKind::LP); !lp) return fail(lp.error());
  auto bounds = parseBoundList(p);
  if (!bounds) return bounds;
  if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
  AstNode* found = lookupSymbol(p.ctx.symbols, name->text);
  if (!found || found->symbol().cls() != SymbolClass::array)
    return fail(errorAndFail(p, name->line, "105", msg::redimNotArray(name->text), p.lexer.fileName));
  Symbol& s = found->symbol();
  s.accessed = true;
  if (s.array().isStatic)
    return fail(errorAndFail(p, name->line, "106", msg::redimStatic(name->text), p.lexer.fileName));
  // An array declared without DYNAMIC becomes dynamic here, unless it was declared STATIC. The
  // symbol now holds the new bounds, so statements parsed later see these, whichever branch the
  // program takes at run time.
  s.array().dynamic = true;
  s.array().bounds = *bounds;
  auto file = currentFileText(p.ctx);
  if (!file) return fail(file.error());
  return newNode(p.ctx.arena, RedimNode{s.node ? s.node : found, *file, *bounds, kw->line, preserve, false});
}

// Erasing reuses RedimNode with its last flag set and the bounds the symbol holds at this point.
// `ERASE a, b` gives a block of two such nodes in the order written; a name that is not an array
// ends the whole statement.
Result<AstNode*> parseErase(ParserState& p) {
  auto kw = expectKeyword(p, "ERASE");
  if (!kw) return fail(kw.error());
  NodeList erased;
  for (;;) {
    auto name = expectOneOfTokens(p, {TokenKind::ID, TokenKind::ARRAY_ID});
    if (!name) return fail(name.error());
    AstNode* found = lookupSymbol(p.ctx.symbols, name->text);
    if (!found || found->symbol().cls() != SymbolClass::array)
      return fail(errorAndFail(p, name->line, "107", msg::eraseNotArray(name->text), p.lexer.fileName));
    Symbol& s = found->symbol();
    s.accessed = true;
    auto file = currentFileText(p.ctx);
    if (!file) return fail(file.error());
    auto node = newNode(p.ctx.arena, RedimNode{s.node ? s.node : found, *file, s.array().bounds, name->line, false, true});
    if (!node) return node;
    erased.push_back(*node);
    if (!frontIsKind(p, TokenKind::COMMA)) break;
    if (auto st = consumeToken(p); !st) return fail(st.error());
  }
  return makeBlock(p.ctx, erased);
}

}  // namespace mvn

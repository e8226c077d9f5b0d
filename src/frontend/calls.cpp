/*
 * Turns a name followed by parenthesised arguments into a string slice, an array load or a
 * function call, according to the kind of symbol the name resolves to. Looking the name up comes
 * first, and may settle a still unclassified string name as a variable before the choice is made.
 * String slices and subscripts on array fields are built here too, with constant bounds checked or
 * folded on the way. Problems in the source are mostly reported and answered with a null node,
 * while a failed result stops the caller.
 */
#include <algorithm>
#include <string>

#include "frontend/builders.h"
#include "frontend/expr_support.h"
#include "frontend/expressions.h"
#include "frontend/messages.h"
#include "semantic/builders.h"
#include "semantic/declare.h"
#include "semantic/expr.h"
#include "semantic/fold.h"
#include "semantic/names.h"
#include "semantic/resolve.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {
namespace {

Status report(CompileContext& ctx, std::uint32_t line, std::string_view code, std::string_view text) {
  return ctx.sink.errorWithCode(line, ctx.currentFile, code, text);
}

// Looks at token and type only. A true result doesn't promise a known value, so callers still test
// what constIntValue returns.
bool isConstantBound(const AstNode* node) {
  std::string_view token = nodeTokenName(node);
  if (token != "NUMBER" && token != "CONST") return false;
  auto type = nodeType(node);
  return type && isNumericType(*type);
}

// Handles a name that stands for a variable or constant: no argument yields the value itself, one
// argument picks a single character, and more than one is an error.
Result<AstNode*> stringPath(CompileContext& ctx, AstNode* symbol, std::string_view name, std::uint32_t line,
                            const NodeList& args) {
  Symbol& s = symbol->symbol();
  if (args.size() > 1) {
    if (auto st = report(ctx, line, "263", msg::notArrayNorFunction(name)); !st) return fail(st.error());
    return nullptr;
  }
  AstNode* base = symbol;
  bool isVar = s.cls() == SymbolClass::var_ || (s.cls() == SymbolClass::func && s.func().kind == SymbolKind::var);
  // Variables are looked up again through accessVariable, whose result may replace the symbol.
  // Parameters and constants keep the symbol already found.
  if (isVar && s.storage != SymbolStorage::parameter) {
    auto var = accessVariable(ctx, name, line, std::nullopt);
    if (!var) return var;
    if (!*var) return nullptr;
    base = *var;
  }
  if (args.empty()) {
    base->symbol().accessed = true;
    return base;
  }
  // Slicing the constant's value node instead of its symbol lets makeStrSlice work on the literal
  // text directly.
  if (s.cls() == SymbolClass::const_) base = s.constant().value;
  AstNode* index = args[0]->as<ArgumentNode>().value;
  // The same index serves as both ends, and since the upper end is inclusive the slice is one
  // character long.
  return makeStrSlice(ctx, line, base, index, index);
}

Result<AstNode*> elementPath(CompileContext& ctx, AstNode* symbol, std::string_view name, std::uint32_t line,
                             AstNode* args) {
  Symbol& s = symbol->symbol();
  NodeList& list = args->as<ArgListNode>().args;
  const bool parameter = s.storage == SymbolStorage::parameter;
  if (!parameter) {
    const AstNode* bounds = s.cls() == SymbolClass::array ? s.array().bounds : nullptr;
    // A symbol without bounds counts as having 0 dimensions, so any subscript on it is reported.
    // Parameters skip this test, as they do the constant subscript check further down.
    std::size_t declared = bounds ? bounds->as<BoundListNode>().bounds.size() : 0;
    if (declared != list.size()) {
      if (auto st = report(ctx, line, "261", arrayDimensionsMessage(name, declared, list.size())); !st)
        return fail(st.error());
      return nullptr;
    }
  }
  for (AstNode* arg : list) {
    // Taken by reference so that the cast below replaces the subscript inside the argument list
    // itself, which the load node then holds.
    AstNode*& value = arg->as<ArgumentNode>().value;
    if (!value) return nullptr;
    if (value->is(NodeKind::poison)) continue;
    auto cast = makeTypecast(ctx.sink, ctx.arena, value, TypeCode::uinteger, line, ctx.currentFile);
    if (!cast) return cast;
    if (!*cast) return nullptr;
    value = *cast;
  }
  if (!parameter)
    if (auto st = checkConstantSubscripts(ctx, name, line, args, symbol); !st) return fail(st.error());
  s.arrayRead = true;
  if (s.cls() == SymbolClass::array) s.array().computedIndexes = true;
  return newNode(ctx.arena, ArrayLoadNode{{symbol, args, ctx.currentFile, line}});
}

// Compares node identity over the whole stack, so it is true for a function calling itself and
// also for a nested function calling one that encloses it.
bool bodyBeingParsed(const CompileContext& ctx, const AstNode* function) {
  for (const AstNode* f : ctx.functionStack)
    if (f == function) return true;
  return false;
}

Result<AstNode*> callPath(CompileContext& ctx, std::string_view name, std::uint32_t line, AstNode* args) {
  auto callee = lookupCallable(ctx, name, line);
  if (!callee) return callee;
  if (!*callee) return nullptr;
  // Arguments are matched to the callee before the call node is made and before any check reads
  // them.
  matchCallArguments(*callee, args);
  auto call = newNode(ctx.arena, FuncCallNode{{*callee, args, ctx.currentFile, line}});
  if (!call) return call;
  const Symbol& s = (*callee)->symbol();
  // A function with only a forward declaration counts as undeclared here, because its body hasn't
  // been reached yet.
  bool declared = s.declared && !(s.cls() == SymbolClass::func && s.func().declaredOnly);
  if (declared && !bodyBeingParsed(ctx, *callee)) {
    if (auto st = checkCallArguments(ctx, line, name, args, ctx.currentFile, *callee); !st) return fail(st.error());
  } else {
    // A call to a function not yet complete, such as a recursive one, can't be checked now. The
    // node is queued and still returned, so parsing goes on.
    ctx.pendingCalls.push_back(*call);
  }
  return call;
}

}  // namespace

// `args` must be an argument list node, even when there are no arguments.
Result<AstNode*> makeCallOrIndex(CompileContext& ctx, std::string_view name, std::uint32_t line, AstNode* args) {
  auto found = lookupArrayOrFunction(ctx, name, line);
  if (!found) return found;
  if (!*found) return nullptr;
  AstNode* symbol = *found;
  Symbol& s = symbol->symbol();
  const NodeList& list = args->as<ArgListNode>().args;
  bool unclassified = s.cls() == SymbolClass::unknown ||
                      (s.cls() == SymbolClass::func && s.func().kind == SymbolKind::unknown);
  // A string name of no known class with one numeric argument, as in a$(3), is read as a slice of
  // a variable, not a call. Class, declared flag and label must be set before the switch, which
  // picks the path from the symbol's kind.
  if (unclassified && s.type.code == TypeCode::string && list.size() == 1) {
    auto t = nodeType(list[0]->as<ArgumentNode>().value);
    if (t && isNumericType(*t)) {
      s.setClass(SymbolClass::var_);
      s.declared = true;
      auto label = nextUniqueName(ctx.names, ctx.arena.texts);
      if (!label) return fail(label.error());
      s.uniqueLabel = *label;
    }
  }
  switch (symbolKindOf(s)) {
    case SymbolKind::var:
    case SymbolKind::const_: return stringPath(ctx, symbol, name, line, list);
    case SymbolKind::array: return elementPath(ctx, symbol, name, line, args);
    default: return callPath(ctx, name, line, args);
  }
}

// Bounds are inclusive and written in the program's string base; they are shifted to count from 0.
// With base 1, 2 TO 4 becomes 1 and 3. Constant slices are folded where possible, and the rest
// become a slice node with converted bounds.
Result<AstNode*> makeStrSlice(CompileContext& ctx, std::uint32_t line, AstNode* string, AstNode* lower,
                              AstNode* upper) {
  if (!lower || !upper) return fail(ErrorCode::SyntaxError);
  auto base = makeNumber(ctx, NumberValue::ofInt(ctx.options.string_base), line, std::nullopt);
  if (!base) return base;
  // Each end gets its own node, so a one-character slice can clamp its ends apart.
  auto prepare = [&](AstNode* bound, bool isLower) -> Result<AstNode*> {
    auto shifted = makeBinary(ctx, line, BinaryOp::MINUS, bound, *base, foldFunctionFor(BinaryOp::MINUS),
                              std::nullopt);
    if (!shifted) return shifted;
    if (!*shifted) return fail(ErrorCode::SyntaxError);
    AstNode* b = *shifted;
    if (b->is(NodeKind::poison)) return b;
    // Clamped before the cast, so a negative constant is not read as a large unsigned one.
    if (isConstantBound(b)) {
      if (auto v = constIntValue(b)) {
        std::optional<std::int64_t> clamped;
        if (isLower && *v < 0) clamped = 0;
        // 65534 is the highest end a constant may have. The whole-string test below relies on
        // this, since larger constant ends all arrive there as the same number.
        if (!isLower && *v >= 65535) clamped = 65534;
        if (clamped) {
          auto n = makeNumber(ctx, NumberValue::ofInt(*clamped), line, std::nullopt);
          if (!n) return n;
          b = *n;
        }
      }
    }
    auto cast = makeTypecast(ctx.sink, ctx.arena, b, TypeCode::uinteger, line, ctx.currentFile);
    if (!cast) return cast;
    if (!*cast) return fail(ErrorCode::SyntaxError);
    return *cast;
  };
  auto lo = prepare(lower, true);
  if (!lo) return lo;
  auto hi = prepare(upper, false);
  if (!hi) return hi;
  if (isConstantBound(*lo) && isConstantBound(*hi)) {
    auto l = constIntValue(*lo);
    auto h = constIntValue(*hi);
    if (l && h) {
      // An end before its start gives an empty string whatever is being sliced, so the text
      // needn't be known.
      if (*h < *l) return makeStringNode(ctx, "", line);
      std::optional<std::string_view> text;
      std::string_view token = nodeTokenName(string);
      if (token == "STRING")
        text = string->as<StringNode>().text;
      else if (token == "CONST")
        text = constStringValue(string);
      if (text) {
        auto n = static_cast<std::int64_t>(text->size());
        std::int64_t from = std::min(*l, n);
        // The inclusive end becomes exclusive, and both ends stop at the text's length. For
        // "HELLO" with shifted bounds 3 and 9, from is 3 and to is min(10, 5) = 5, giving "LO"; a
        // start past the end gives "".
        std::int64_t to = std::min(*h + 1, n);
        return makeStringNode(
            ctx, from < to ? text->substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)) : "",
            line);
      }
      // The full range selects everything, so the string is returned without a slice node around
      // it.
      if (*l == 0 && *h == 65534) return string;
    }
  }
  return newNode(ctx.arena, StrSliceNode{string, *lo, *hi, line});
}

// Parses the subscript that must follow an array field of a record. Nodes that aren't array
// fields, or already have a subscript, come back unchanged with no token consumed.
Result<AstNode*> indexArrayField(ParserState& p, AstNode* node, std::string_view field, std::uint32_t line) {
  CompileContext& ctx = p.ctx;
  if (!node->is(NodeKind::field_access)) return node;
  const FieldAccessNode& f = node->as<FieldAccessNode>();
  if (!f.isArray || f.subscript) return node;
  const Token* next = peekToken(p);
  if (next && next->kind == TokenKind::LP) {
    if (auto st = consumeToken(p); !st) return fail(st.error());
    auto index = parseExpression(p, 0);
    if (!index) return index;
    const Token* rp = peekToken(p);
    if (!rp || rp->kind != TokenKind::RP) return fail(reportUnexpectedToken(p, rp));
    if (auto st = consumeToken(p); !st) return fail(st.error());
    // The expression as written is kept beside the converted one, so the range check below sees
    // the original signed number: -1 is reported as -1.
    AstNode* written = *index;
    if (!written) return fail(ErrorCode::SyntaxError);
    AstNode* value = written;
    if (!value->is(NodeKind::poison)) {
      auto cast = makeTypecast(ctx.sink, ctx.arena, value, TypeCode::uinteger, line, ctx.currentFile);
      if (!cast) return cast;
      if (!*cast) return fail(ErrorCode::SyntaxError);
      value = *cast;
    }
    if (written->is(NodeKind::number) && !written->as<NumberNode>().value.isFloat()) {
      std::int64_t v = written->as<NumberNode>().value.intValue();
      // Subscripts run from 0 to count - 1: with a count of 4, 3 passes and 4 is reported. The
      // sign is tested first because the unsigned comparison would misread a negative value. Only
      // whole-number literals are checked here.
      if (v < 0 || static_cast<std::uint64_t>(v) >= f.count) {
        std::uint64_t last = f.count == 0 ? 0 : f.count - 1;
        if (auto st = report(ctx, line, "189", arrayFieldRangeMessage(field, v, last)); !st) return fail(st.error());
        return nullptr;
      }
    }
    // The subscript goes into a copy, leaving the original field node as it was.
    FieldAccessNode indexed = f;
    indexed.subscript = value;
    indexed.line = line;
    return newNode(ctx.arena, std::move(indexed));
  }
  // Reached when the next token isn't an opening parenthesis or there is no token left: an array
  // field can't be used as a whole.
  if (auto st = report(ctx, line, "190", msg::arrayFieldMustBeIndexed(field)); !st) return fail(st.error());
  return nullptr;
}

}  // namespace mvn

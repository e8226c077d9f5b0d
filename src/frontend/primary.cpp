/*
 * Parses the operand that begins an expression and builds its node. parsePrimary gets a token that
 * has already been consumed, run dispatches on its kind, and the methods read what follows from
 * the queue, going back to parseExpression for nested operands. An identifier is tried as a record
 * path, a built-in function, a reserved word and an undeclared name before "(", in that order, and
 * is otherwise looked up as a variable or routine. Along the way symbols are marked accessed or
 * used. A failed result stops the parse, a poison node is passed up untouched, and a null node
 * from run means that the token cannot begin an operand.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"
#include "frontend/builders.h"
#include "frontend/expr_support.h"
#include "frontend/expressions.h"
#include "frontend/keywords.h"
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

// Matched exactly, so token text must already be in upper case. Each name needs a branch in
// builtin, and isBuiltinFunction uses the same list to decide whether a word can begin an
// argument.
constexpr std::string_view kBuiltinNames[] = {
    "NOT", "BNOT", "PI",  "RND", "INKEY", "CHR",  "STR", "PEEK", "IN",  "USR",
    "LBOUND", "UBOUND", "LEN", "SIZEOF", "CAST", "VAL", "CODE", "SGN", "ABS", "INT",
    "SIN", "COS", "TAN", "ASN", "ACS", "ATN", "LN", "EXP", "SQR",
};

bool isBuiltinName(std::string_view text) {
  for (std::string_view name : kBuiltinNames)
    if (text == name) return true;
  return false;
}

bool isReservedWord(std::string_view text) { return findKeyword(text) != nullptr; }

Status consume(ParserState& p) { return consumeToken(p); }

// A report that went through still has to stop the caller, so it becomes SyntaxError; a report
// that failed keeps its own error code.
Result<AstNode*> syntaxFailure(Status st) { return fail(st ? ErrorCode::SyntaxError : st.error()); }

// Marks a symbol accessed or used, except a routine named while a routine body
// is parsed.
bool routineInBody(const CompileContext& ctx, const Symbol& s) {
  // Callers test the negation before setting a flag, so a routine named only inside routine bodies
  // is not marked by that mention. Variables and arrays of other symbol classes are not held back.
  return s.cls() == SymbolClass::func && !ctx.functionStack.empty();
}

// STR$ of a constant folds only where the text is sure to be the one the
// run-time STR$ (the ROM's number format) gives: whole numbers of at most
// eight digits, which it prints digit for digit. Any other value keeps its
// STR$ for run time, so that folding never changes what a program prints.
bool hasPlainDigitsText(const NumberValue& v) {
  if (v.isFloat()) return false;
  std::int64_t n = v.intValue();
  // Both limits are excluded: 99999999 has eight digits and passes, while 100000000 has nine and
  // does not.
  return n > -100000000 && n < 100000000;
}

// An absent type compares unequal to all four codes and so gives false.
bool isUnsignedOrBoolean(std::optional<TypeCode> t) {
  return t == TypeCode::ubyte || t == TypeCode::uinteger || t == TypeCode::ulong || t == TypeCode::boolean;
}

std::size_t boundCount(const Symbol& array) {
  // Symbols that are not arrays, and arrays without a bound list, count as having no dimensions.
  if (array.cls() != SymbolClass::array || !array.array().bounds) return 0;
  return array.array().bounds->as<BoundListNode>().bounds.size();
}

// Text with a point or an exponent is read as a double first, so "1e3" becomes the float 1000,
// while "42" stays an integer. Text that the integer parse refuses is tried as a double after all,
// and text that neither can read gives 0.
Result<AstNode*> readNumberToken(CompileContext& ctx, const Token& t) {
  const std::string& text = t.text;
  std::optional<NumberValue> value;
  auto asDouble = [&]() -> std::optional<NumberValue> {
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // The conversion must use up the whole text; strtod would otherwise accept a leading number
    // and ignore the rest.
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    return NumberValue::ofFloat(d);
  };
  if (text.find_first_of(".Ee") != std::string::npos) value = asDouble();
  if (!value) {
    if (auto i = parseInteger<std::int64_t>(text, 10); i && text.find('_') == std::string::npos)
      value = NumberValue::ofInt(*i);
  }
  if (!value) value = asDouble();
  return makeNumber(ctx, value.value_or(NumberValue::ofInt(0)), t.line, std::nullopt);
}

// Lives for a single parsePrimary call. It holds the first token by reference, so that token must
// outlive the call and must not be an element of the queue, which the methods consume from. The
// saved line is the first token's, and nodes and errors use it even when the operand runs on to
// later lines.
class PrimaryParser {
 public:
  PrimaryParser(ParserState& p, const Token& first) : p(p), ctx(p.ctx), t(first), line(first.line) {}

  Result<AstNode*> run();

 private:
  Result<AstNode*> addressOf();
  Result<AstNode*> identifier();
  Result<AstNode*> recordPath(bool& handled);
  Result<AstNode*> builtin();
  Result<AstNode*> namedOperand();
  Result<AstNode*> newUndeclaredId();

  Result<AstNode*> chr();
  Result<AstNode*> peek();
  Result<AstNode*> bound(bool lower);
  Result<AstNode*> len(AstNode* arg);
  Result<AstNode*> wholeArrayArgument();

  // A null argument makes an empty operand list, which is how RND and INKEY are built.
  Result<AstNode*> makeBuiltinOf(BuiltinFunction f, UnaryFold fold, std::optional<TypeCode> type, AstNode* arg) {
    AstNode* ops[] = {arg};
    return makeBuiltin(ctx, line, f, fold, type, std::span<AstNode* const>(ops, arg ? 1 : 0));
  }
  // A cast can succeed without giving a node. Turning that into SyntaxError lets callers use the
  // result without a null test.
  Result<AstNode*> cast(AstNode* node, TypeCode type) {
    auto c = castNode(ctx, type, node, line);
    if (!c) return c;
    if (!*c) return fail(ErrorCode::SyntaxError);
    return *c;
  }
  // Never yields a node: the result is a failure even when the message was reported without
  // trouble.
  Result<AstNode*> error(std::string_view code, std::string_view text) {
    return syntaxFailure(ctx.sink.errorWithCode(line, ctx.currentFile, code, text));
  }

  ParserState& p;
  CompileContext& ctx;
  const Token& t;
  std::uint32_t line;
};

Result<AstNode*> PrimaryParser::run() {
  switch (t.kind) {
    case TokenKind::ADDRESSOF: return addressOf();
    case TokenKind::LP: {
      // A group returns the inner node itself, so parentheses leave no trace in the tree. Level 0
      // admits a full expression again, whatever level the surrounding one is being parsed at.
      auto inner = parseExpression(p, 0);
      if (!inner) return inner;
      if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
      return inner;
    }
    case TokenKind::NUMBER: return readNumberToken(ctx, t);
    case TokenKind::STRC: return makeStringNode(ctx, t.text, line);
    case TokenKind::PLUS:
    case TokenKind::MINUS:
    case TokenKind::BNOT: {
      // Level 13 is also used for NOT and for built-in arguments without parentheses, so all of
      // these take equally tight operands.
      auto operand = parseExpression(p, 13);
      if (!operand) return operand;
      // Unary plus has no effect on its operand and gets no node.
      if (t.kind == TokenKind::PLUS) return operand;
      auto node = t.kind == TokenKind::MINUS ? makeUnary(ctx, line, UnaryOp::MINUS, *operand, foldNegate)
                                             : makeUnary(ctx, line, UnaryOp::BNOT, *operand, foldBitwiseNot);
      if (node && !*node) return fail(ErrorCode::SyntaxError);
      return node;
    }
    case TokenKind::ID: return identifier();
    case TokenKind::ARRAY_ID:
      // Words of MaxKeywordLength or more skip the keyword lookup.
      if (t.text.size() < MaxKeywordLength && isReservedWord(t.text)) return fail(reportUnexpectedToken(p, &t));
      // An array name is an operand only in front of "(". The whole-array forms for LEN, LBOUND
      // and UBOUND take the name from the queue themselves and do not come through here.
      if (frontIsKind(p, TokenKind::LP)) return newUndeclaredId();
      return fail(reportUnexpectedToken(p, peekToken(p)));
    default: return nullptr;
  }
}

Result<AstNode*> PrimaryParser::addressOf() {
  const Token* next = peekToken(p);
  if (!next) return fail(reportUnexpectedToken(p, nullptr));
  // Copied, since the next line consumes the token that next points at.
  Token n = *next;
  if (auto st = consume(p); !st) return fail(st.error());
  if (n.kind != TokenKind::ID && n.kind != TokenKind::ARRAY_ID)
    return fail(syntaxErrorAndSkip(p, msg::ExpectedIdAfterAt, "345", n.line));
  if (frontIsKind(p, TokenKind::LP)) {
    // The name is not known as an array, so the index cannot be resolved. After the report the
    // argument list is still parsed and thrown away, which takes the parser past the closing
    // parenthesis before it fails.
    if (n.kind == TokenKind::ID) {
      auto st = ctx.sink.errorWithCode(n.line, ctx.currentFile, "346", msg::undeclaredArray(n.text));
      if (!st) return fail(st.error());
      if (auto lp = expectToken(p, TokenKind::LP); !lp) return fail(lp.error());
      if (auto args = parseArgumentList(p); !args) return args;
      if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
      return fail(ErrorCode::SyntaxError);
    }
    if (auto lp = expectToken(p, TokenKind::LP); !lp) return fail(lp.error());
    auto args = parseArgumentList(p);
    if (!args) return args;
    if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
    // The arguments already hold an error, so no access is built on them.
    if ((*args)->is(NodeKind::poison)) return args;
    auto access = makeArrayAccess(ctx, n.text, n.line, *args);
    if (!access) return access;
    if (!*access) return fail(ErrorCode::SyntaxError);
    Symbol& array = (*access)->as<ArrayAccessNode>().array->symbol();
    if (!routineInBody(ctx, array)) array.accessed = true;
    // Whatever reads through the address reads the array: its stores stay.
    array.addressTaken = array.used = true;
    auto node = makeUnary(ctx, line, UnaryOp::ADDRESSOF, *access, nullptr, TypeCode::uinteger, true);
    if (node && !*node) return fail(ErrorCode::SyntaxError);
    return node;
  }
  // Taking the address of a name not seen before declares it.
  auto found = getOrDeclareVariable(ctx, n.text, n.line, std::nullopt, SymbolKind::unknown, true);
  if (!found) return found;
  if (!*found) return fail(ErrorCode::SyntaxError);
  Symbol& s = (*found)->symbol();
  s.declared = true;
  s.accessed = true;
  s.addressTaken = true;
  // Whatever reads through the address reads the variable: its stores stay.
  if (s.cls() == SymbolClass::var_ || s.cls() == SymbolClass::array) s.used = true;
  // Code after a label can be reached through its address, so the routines listed for the label
  // count as accessed too.
  if (s.cls() == SymbolClass::label)
    for (AstNode* routine : s.labelInfo().routines) routine->symbol().accessed = true;
  auto node = makeUnary(ctx, line, UnaryOp::ADDRESSOF, *found, nullptr, TypeCode::uinteger, true);
  if (!node) return node;
  if (!*node) return fail(ErrorCode::SyntaxError);
  // Only a global symbol gets a constant address expression. With other storage the plain node is
  // returned.
  if (s.storage == SymbolStorage::global) return makeConstExpr(ctx, line, *node);
  return node;
}

Result<AstNode*> PrimaryParser::recordPath(bool& handled) {
  // False tells identifier to go on and treat the dotted text as an ordinary name; true means that
  // the result, good or failed, is final.
  handled = false;
  std::vector<std::string_view> parts = splitDottedName(t.text);
  std::string_view first = stripSigil(parts.front());
  AstNode* symbol = nullptr;
  const auto& scopes = ctx.symbols.scopes;
  // Stops at the innermost scope that knows the name, even if the symbol there is not a record, so
  // a local variable hides a global record.
  for (auto it = scopes.rbegin(); it != scopes.rend() && !symbol; ++it) symbol = scopeLookup(**it, first);
  if (!symbol) return nullptr;
  const DeclaredType& type = symbol->symbol().type;
  if (!(type.present && type.code == TypeCode::record)) return nullptr;
  handled = true;
  // The record's own name is dropped: "a.b.c" leaves the path b, c.
  std::vector<std::string_view> path(parts.begin() + 1, parts.end());
  auto access = makeFieldAccess(ctx, symbol, 0, type.record, path, line);
  if (!access) return access;
  if (!*access) return fail(ErrorCode::SyntaxError);
  auto indexed = indexArrayField(p, *access, path.back(), line);
  if (!indexed) return indexed;
  if (!*indexed) return fail(ErrorCode::SyntaxError);
  // Reading a field reads the record: it is as much a use as naming a variable.
  Symbol& s = symbol->symbol();
  // Set only after the path has resolved, so a reference to a missing field does not count as a
  // use.
  s.accessed = true;
  if (!routineInBody(ctx, s)) s.used = true;
  return indexed;
}

Result<AstNode*> PrimaryParser::identifier() {
  // Dotted names are tested first because a dot may also be part of a plain name, which only the
  // symbol table can tell.
  if (t.text.find('.') != std::string::npos) {
    bool handled = false;
    auto r = recordPath(handled);
    if (!r || handled) return r;
  }
  // Must come before the reserved-word test, which would reject any built-in name that is also a
  // keyword.
  if (isBuiltinName(t.text)) return builtin();
  if (t.text.size() < MaxKeywordLength && isReservedWord(t.text)) return fail(reportUnexpectedToken(p, &t));
  if (frontIsKind(p, TokenKind::LP)) return newUndeclaredId();
  return namedOperand();
}

// Makes a symbol node that is not entered in a scope here. The "(" stays in the queue, so what the
// name refers to is settled by whoever parses the arguments. It gets a unique label at once.
Result<AstNode*> PrimaryParser::newUndeclaredId() {
  auto node = newSymbolNode(ctx.arena, t.text, line, ctx.currentFile);
  if (!node) return node;
  auto label = nextUniqueName(ctx.names, ctx.arena.texts);
  if (!label) return fail(label.error());
  (*node)->symbol().uniqueLabel = *label;
  return node;
}

Result<AstNode*> PrimaryParser::namedOperand() {
  auto found = getOrDeclareVariable(ctx, t.text, line, std::nullopt, SymbolKind::var, false);
  if (!found) return found;
  if (!*found) return fail(ErrorCode::SyntaxError);
  AstNode* node = *found;
  Symbol& s = node->symbol();
  if (!routineInBody(ctx, s)) s.used = true;
  // A symbol without a type takes the default implicit type and a warning. Storing the type in the
  // symbol means that later mentions find it set and are not warned about again.
  if (s.type.code == TypeCode::unknown) {
    TypeCode implicitType = ctx.options.default_implicit_type;
    s.type.code = implicitType;
    s.type.implicit = true;
    s.type.present = true;
    s.type.line = line;
    auto st = implicitTypeWarning(ctx.sink, line, ctx.currentFile, s.name, typeName(implicitType), ctx.options.strict);
    if (!st) return fail(st.error());
  }
  switch (symbolKindOf(s)) {
    case SymbolKind::function: {
      const Token* next = peekToken(p);
      // The node is returned bare and the "(" is left for the caller, which parses the argument
      // list.
      if (next && next->kind == TokenKind::LP) return node;
      auto args = newNode(ctx.arena, ArgListNode{});
      if (!args) return args;
      // A function named without parentheses takes at most one argument, and only if the next
      // token can begin one. "f 5" calls f with 5, while "f - 5" calls f with no argument and
      // subtracts 5, because MINUS is not accepted as a beginning.
      if (next && isBuiltinFunction(*next)) {
        auto value = parseExpression(p, 13);
        if (!value) return value;
        auto arg = makeArgument(ctx, *value, p.lexer.line, {});
        if (!arg) return arg;
        if (auto list = appendArgument(ctx, *args, *arg); !list) return list;
      }
      auto call = makeCallOrIndex(ctx, s.name, line, *args);
      if (!call) return call;
      if (!*call) return fail(ErrorCode::SyntaxError);
      if (!routineInBody(ctx, s)) s.used = true;
      return call;
    }
    case SymbolKind::sub: {
      // A sub has no value to give, so it is let through only before "(" or at the end of the
      // input, where the caller decides; anywhere else it is an error.
      const Token* next = peekToken(p);
      if (!next || next->kind == TokenKind::LP) return node;
      return syntaxFailure(subNotFunctionError(ctx.sink, line, ctx.currentFile, s.name));
    }
    default: return node;
  }
}

// Accepts one operand without parentheses, as in CHR 65, or a list, as in CHR(72, 105). Both end
// as an argument list, so the casts below treat them alike.
Result<AstNode*> PrimaryParser::chr() {
  auto args = newNode(ctx.arena, ArgListNode{});
  if (!args) return args;
  AstNode* list = *args;
  if (!frontIsKind(p, TokenKind::LP)) {
    auto value = parseExpression(p, 13);
    if (!value) return value;
    auto arg = makeArgument(ctx, *value, p.lexer.line, {});
    if (!arg) return arg;
    if (auto r = appendArgument(ctx, list, *arg); !r) return r;
  } else {
    if (auto st = consume(p); !st) return fail(st.error());
    // Tested before the list is parsed, so that empty parentheses get a message of their own.
    if (frontIsKind(p, TokenKind::RP)) return fail(syntaxErrorAndSkip(p, msg::ChrNeedsParameter, "347"));
    auto parsed = parseArgumentList(p);
    if (!parsed) return parsed;
    if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
    if ((*parsed)->is(NodeKind::poison)) return parsed;
    list = *parsed;
  }
  NodeList& items = list->as<ArgListNode>().args;
  for (AstNode* arg : items) {
    // A reference to the pointer inside the argument node, so that storing the cast below replaces
    // the operand in the tree.
    AstNode*& value = arg->as<ArgumentNode>().value;
    auto c = cast(value, TypeCode::ubyte);
    if (!c) return c;
    value = *c;
  }
  return makeBuiltin(ctx, line, BuiltinFunction::CHR, nullptr, TypeCode::string, items);
}

Result<AstNode*> PrimaryParser::peek() {
  static constexpr std::string_view typed[] = {"BYTE", "UBYTE", "INTEGER", "UINTEGER",
                                               "LONG", "ULONG", "FIXED",  "FLOAT"};
  // Two tokens are needed to tell PEEK(UINTEGER, a) from PEEK(a). Nothing is consumed until the
  // form is known, so the plain form can still be read by parseBuiltinArgument.
  if (auto st = fillLookahead(p, 2); !st) return fail(st.error());
  bool typedForm = false;
  if (p.tokens.size() >= 2 && p.tokens[0].kind == TokenKind::LP && p.tokens[1].kind == TokenKind::ID)
    for (std::string_view name : typed) typedForm = typedForm || p.tokens[1].text == name;
  AstNode* address = nullptr;
  // The plain form reads a single unsigned byte.
  TypeCode type = TypeCode::ubyte;
  if (typedForm) {
    if (auto st = consume(p); !st) return fail(st.error());
    auto name = parseTypeName(p);
    if (!name) return fail(name.error());
    type = resolveTypeCode(*name).value_or(TypeCode::ubyte);
    if (auto comma = expectToken(p, TokenKind::COMMA); !comma) return fail(comma.error());
    auto e = parseExpression(p, 0);
    if (!e) return e;
    if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
    address = *e;
  } else {
    auto e = parseBuiltinArgument(p);
    if (!e) return e;
    address = *e;
  }
  // A poison node is returned as it is, before the cast could be applied to it.
  if (address->is(NodeKind::poison)) return address;
  auto a = cast(address, TypeCode::uinteger);
  if (!a) return a;
  return makeBuiltinOf(BuiltinFunction::PEEK, nullptr, type, *a);
}

// Answers at compile time where it can. For an array with bounds 2 to 5 and 0 to 9, LBOUND of
// dimension 1 is 2 and UBOUND is 5, while dimension 0, or none at all, gives the number of
// dimensions, 2. Array parameters and dimensions that are not constant become a run-time call.
Result<AstNode*> PrimaryParser::bound(bool lower) {
  if (auto lp = expectToken(p, TokenKind::LP); !lp) return fail(lp.error());
  auto name = expectToken(p, TokenKind::ARRAY_ID);
  if (!name) return fail(name.error());
  AstNode* dimension = nullptr;
  if (frontIsKind(p, TokenKind::COMMA)) {
    if (auto st = consume(p); !st) return fail(st.error());
    auto e = parseExpression(p, 0);
    if (!e) return e;
    dimension = *e;
  }
  if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
  auto found = lookupArray(ctx, name->text, name->line);
  if (!found) return found;
  if (!*found) return fail(ErrorCode::SyntaxError);
  AstNode* array = *found;
  Symbol& s = array->symbol();
  s.accessed = true;
  if (dimension && dimension->is(NodeKind::poison)) return dimension;
  if (dimension) {
    auto d = cast(dimension, TypeCode::uinteger);
    if (!d) return d;
    dimension = *d;
  }
  // A parameter stands for whichever array the caller passes, so its bounds are not folded here.
  const bool parameter = s.storage == SymbolStorage::parameter;
  const std::size_t b = boundCount(s);
  auto count = [&](std::int64_t v) { return makeNumber(ctx, NumberValue::ofInt(v), line, TypeCode::uinteger); };
  if (dimension && dimension->is(NodeKind::number) && !parameter) {
    auto v = constIntValue(dimension);
    // The sign is tested first because a negative number would turn into a huge one in the
    // unsigned comparison. With two dimensions, 3 is out of range and 0 is not.
    if (!v || *v < 0 || static_cast<std::uint64_t>(*v) > b) return error("348", msg::DimensionOutOfRange);
    if (*v == 0) return count(static_cast<std::int64_t>(b));
    // Dimensions count from 1 and the list from 0, so dimension 1 is element 0.
    const AstNode* bnd = s.array().bounds->as<BoundListNode>().bounds[static_cast<std::size_t>(*v - 1)];
    const BoundNode& bn = bnd->as<BoundNode>();
    // A bound that is not a constant falls through to the run-time call.
    if (auto k = constIntValue(lower ? bn.lower : bn.upper)) return count(*k);
  } else if (!dimension && !parameter) {
    return count(static_cast<std::int64_t>(b));
  }
  BuiltinFunction f = lower ? BuiltinFunction::LBOUND : BuiltinFunction::UBOUND;
  // Reached only for a parameter named without a dimension: 0 asks for the number of dimensions at
  // run time, and neither bound table is marked as needed.
  if (!dimension) {
    auto zero = count(0);
    if (!zero) return zero;
    dimension = *zero;
  } else if (lower) {
    // Only the table that this call reads is marked, so an array asked just for upper bounds is
    // not marked for lower ones.
    s.lboundTable = true;
  } else {
    s.uboundTable = true;
  }
  s.used = true;  // read at run time: the array needs its storage and tables
  AstNode* ops[] = {array, dimension};
  return makeBuiltin(ctx, line, f, nullptr, TypeCode::uinteger, ops);
}

// LEN of a whole array counts its dimensions; an array name as an operand is
// otherwise only valid before "(", so it is taken here: "LEN a" or "LEN(a)".
Result<AstNode*> PrimaryParser::wholeArrayArgument() {
  // Three tokens cover the longer form: "(", the name and ")".
  if (auto st = fillLookahead(p, 3); !st) return fail(st.error());
  const auto& q = p.tokens;
  // A name followed by "(" is an element, as in LEN a(1), and is left to the ordinary argument
  // path. The same holds for LEN(a(1)), where the third token is not ")".
  bool bare = q.size() >= 1 && q[0].kind == TokenKind::ARRAY_ID && (q.size() < 2 || q[1].kind != TokenKind::LP);
  bool parenthesised = q.size() >= 3 && q[0].kind == TokenKind::LP && q[1].kind == TokenKind::ARRAY_ID &&
                       q[2].kind == TokenKind::RP;
  // Null with nothing consumed tells builtin to parse an ordinary argument.
  if (!bare && !parenthesised) return nullptr;
  if (parenthesised)
    if (auto st = consume(p); !st) return fail(st.error());
  Token name = p.tokens.front();
  if (auto st = consume(p); !st) return fail(st.error());
  if (parenthesised)
    if (auto st = consume(p); !st) return fail(st.error());
  auto array = lookupArray(ctx, name.text, name.line);
  if (!array) return array;
  if (!*array) return fail(ErrorCode::SyntaxError);
  (*array)->symbol().accessed = true;
  return len(*array);
}

// An array gives its number of dimensions and a string constant gives its length, both as plain
// numbers. Other strings are measured at run time, and an operand of a different type is an error.
Result<AstNode*> PrimaryParser::len(AstNode* arg) {
  if (arg->is(NodeKind::id) && symbolKindOf(arg->symbol()) == SymbolKind::array)
    return makeNumber(ctx, NumberValue::ofInt(static_cast<std::int64_t>(boundCount(arg->symbol()))), line,
                      std::nullopt);
  if (nodeType(arg) != TypeCode::string) return error("349", msg::LenNeedsString);
  if (arg->is(NodeKind::string))
    return makeNumber(ctx, NumberValue::ofInt(static_cast<std::int64_t>(arg->as<StringNode>().text.size())), line,
                      std::nullopt);
  return makeBuiltinOf(BuiltinFunction::LEN, nullptr, TypeCode::uinteger, arg);
}

// Functions with a syntax of their own come first. The others share one argument, parsed by
// parseBuiltinArgument below, and then differ only in the checks and casts applied to it, so a
// function with unusual syntax must be handled above that point.
Result<AstNode*> PrimaryParser::builtin() {
  const std::string& w = t.text;
  if (w == "NOT" || w == "BNOT") {
    auto operand = parseExpression(p, 13);
    if (!operand) return operand;
    auto node = w == "NOT" ? makeUnary(ctx, line, UnaryOp::NOT, *operand, foldLogicalNot)
                           : makeUnary(ctx, line, UnaryOp::BNOT, *operand, foldBitwiseNot);
    if (node && !*node) return fail(ErrorCode::SyntaxError);
    return node;
  }
  if (w == "PI") return makeNumber(ctx, NumberValue::ofFloat(3.141592653589793), line, TypeCode::float_);
  if (w == "RND" || w == "INKEY") {
    // The parentheses are optional and must be empty: RND and RND() are the same.
    if (frontIsKind(p, TokenKind::LP)) {
      if (auto st = consume(p); !st) return fail(st.error());
      if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
    }
    return w == "RND" ? makeBuiltinOf(BuiltinFunction::RND, nullptr, TypeCode::float_, nullptr)
                      : makeBuiltinOf(BuiltinFunction::INKEY, nullptr, TypeCode::string, nullptr);
  }
  if (w == "CHR") return chr();
  if (w == "PEEK") return peek();
  if (w == "LBOUND" || w == "UBOUND") return bound(w == "LBOUND");
  if (w == "SIZEOF" || w == "CAST") {
    if (auto lp = expectToken(p, TokenKind::LP); !lp) return fail(lp.error());
    auto name = parseTypeName(p);
    if (!name) return fail(name.error());
    TypeCode type = resolveTypeCode(*name).value_or(TypeCode::unknown);
    if (w == "SIZEOF") {
      if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
      std::int64_t size = type == TypeCode::record ? 0 : typeSize(type);
      return makeNumber(ctx, NumberValue::ofInt(size), line, std::nullopt);
    }
    if (auto comma = expectToken(p, TokenKind::COMMA); !comma) return fail(comma.error());
    auto e = parseExpression(p, 0);
    if (!e) return e;
    if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
    return cast(*e, type);
  }

  if (w == "LEN") {
    auto array = wholeArrayArgument();
    // A node or a failure is final. Null means that the argument was not a whole array and is
    // still in the queue.
    if (!array || *array) return array;
  }
  auto argument = parseBuiltinArgument(p);
  if (!argument) return argument;
  AstNode* arg = *argument;
  if (arg->is(NodeKind::poison)) return arg;
  // Taken before the casts below, so the string and sign checks see the type as it was written.
  auto type = nodeType(arg);
  if (w == "STR") {
    // STR of 42 becomes the string constant "42"; other values are cast to float and converted at
    // run time.
    if (arg->is(NodeKind::number) && hasPlainDigitsText(arg->as<NumberNode>().value))
      return makeStringNode(ctx, formatNumberText(*arg), line);
    auto f = cast(arg, TypeCode::float_);
    if (!f) return f;
    return makeBuiltinOf(BuiltinFunction::STR, nullptr, TypeCode::string, *f);
  }
  if (w == "IN") {
    auto a = cast(arg, TypeCode::uinteger);
    if (!a) return a;
    return makeBuiltinOf(BuiltinFunction::IN, nullptr, TypeCode::ubyte, *a);
  }
  if (w == "USR") {
    // A string argument selects a separate built-in and is passed without a cast; numbers are cast
    // to a 16-bit address first.
    if (type == TypeCode::string) return makeBuiltinOf(BuiltinFunction::USR_STR, nullptr, TypeCode::uinteger, arg);
    auto a = cast(arg, TypeCode::uinteger);
    if (!a) return a;
    return makeBuiltinOf(BuiltinFunction::USR, nullptr, TypeCode::uinteger, *a);
  }
  if (w == "LEN") return len(arg);
  if (w == "VAL" || w == "CODE") {
    if (type != TypeCode::string)
      return w == "VAL" ? error("350", msg::ValNeedsString) : error("351", msg::CodeNeedsString);
    return w == "VAL" ? makeBuiltinOf(BuiltinFunction::VAL, nullptr, TypeCode::float_, arg)
                      : makeBuiltinOf(BuiltinFunction::CODE, nullptr, TypeCode::ubyte, arg);
  }
  if (w == "SGN") {
    if (type == TypeCode::string) return error("352", msg::SgnNeedsNumber);
    // Constants are exempt from the warning, and the call is built either way.
    if (isUnsignedOrBoolean(type) && !isNumericConstant(arg))
      if (auto st = warnAt(ctx, line, msg::SignOfUnsigned); !st) return fail(st.error());
    return makeBuiltinOf(BuiltinFunction::SGN, foldSign, TypeCode::byte, arg);
  }
  if (w == "ABS") {
    // These values cannot be negative, so after the warning the argument itself is the result and
    // no call is made.
    if (isUnsignedOrBoolean(type)) {
      if (auto st = warnAt(ctx, line, msg::RedundantAbs); !st) return fail(st.error());
      return arg;
    }
    // The result keeps the argument's own type.
    return makeBuiltinOf(BuiltinFunction::ABS, foldAbs, type, arg);
  }
  // INT is no more than a cast to long_, with no built-in node of its own.
  if (w == "INT") return cast(arg, TypeCode::long_);
  static constexpr std::pair<std::string_view, BuiltinFunction> math[] = {
      {"SIN", BuiltinFunction::SIN}, {"COS", BuiltinFunction::COS}, {"TAN", BuiltinFunction::TAN},
      {"ASN", BuiltinFunction::ASN}, {"ACS", BuiltinFunction::ACS}, {"ATN", BuiltinFunction::ATN},
      {"LN", BuiltinFunction::LN},   {"EXP", BuiltinFunction::EXP}, {"SQR", BuiltinFunction::SQR},
  };
  for (const auto& [name, f] : math) {
    if (w != name) continue;
    auto a = cast(arg, TypeCode::float_);
    if (!a) return a;
    // The fold is fetched without a null test, so a function added to the table above must also be
    // known to mathFoldFor.
    return makeBuiltinOf(f, mathFoldFor(f)->fold, TypeCode::float_, *a);
  }
  // Reached only by a name listed in kBuiltinNames that has no branch above.
  return nullptr;
}

}  // namespace

Result<AstNode*> parsePrimary(ParserState& p, const Token& first) { return PrimaryParser(p, first).run(); }

// With "(" the argument ends at the matching ")", so SIN(x) + 1 adds after the call. Without it a
// single tight operand is taken, at the same level as for unary minus.
Result<AstNode*> parseBuiltinArgument(ParserState& p) {
  if (!frontIsKind(p, TokenKind::LP)) return parseExpression(p, 13);
  if (auto st = consumeToken(p); !st) return fail(st.error());
  auto e = parseExpression(p, 0);
  if (!e) return e;
  if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
  return e;
}

// Tells whether a token can begin an argument written without parentheses, which covers more than
// built-in names: literals, "(", address-of and ordinary identifiers count as well. PLUS and MINUS
// do not, which keeps them binary after a function name.
bool isBuiltinFunction(const Token& token) {
  switch (token.kind) {
    case TokenKind::ARRAY_ID:
    case TokenKind::NUMBER:
    case TokenKind::STRC:
    case TokenKind::LP:
    case TokenKind::ADDRESSOF: return true;
    case TokenKind::ID:
      // A reserved word is refused unless it names a built-in function, so a statement keyword
      // after a function name is not taken for its argument.
      return token.text.size() >= MaxKeywordLength || !isReservedWord(token.text) || isBuiltinName(token.text);
    default: return false;
  }
}

// Ignores case. Text longer than 16 characters is turned away before the names are compared, so a
// type with a longer name would need a higher limit.
std::optional<TypeCode> resolveTypeCode(std::string_view text) {
  if (text.size() > 16) return std::nullopt;
  for (int i = 0; i < kTypeCodeCount; ++i) {
    auto code = static_cast<TypeCode>(i);
    if (equalsIgnoreCase(text, typeName(code))) return code;
  }
  return std::nullopt;
}

Status subNotFunctionError(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view name) {
  return sink.errorWithCode(line, file, "012", msg::subNotFunction(name));
}

// Stands in for an operand whose error has been dealt with. The built-in and address-of code above
// hands it on instead of casting it, so one mistake does not cause further messages.
Result<AstNode*> poisonNode(CompileContext& ctx, std::uint32_t line) { return newNode(ctx.arena, PoisonNode{line}); }

}  // namespace mvn

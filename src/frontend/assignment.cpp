/*
 * Parses one statement that begins with a name, an assignment or a call, and returns its syntax
 * tree node. The token after the name picks the road: a dotted record field, "(", "=", or the
 * arguments of a call without parentheses. What stands in parentheses is read before its meaning
 * is known: it is gathered into a Suffix, and the tokens behind it then decide between a string
 * slice, an element, a field of an element and a call. Tokens once consumed are not put back, so
 * the order of the tests matters. The stores note on the target's symbol that it is accessed or
 * used, beside building the node.
 */
#include <vector>

#include "frontend/builders.h"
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

// One object serves one statement. run() sets `name` and `line` from the target's token before it
// calls the other methods, which use both for symbol lookups, new nodes and messages.
struct LetParser {
  ParserState& p;
  CompileContext& ctx;
  std::string_view name;  // the target as written
  std::uint32_t line = 0;

  // A store through an array or BYREF parameter reaches the caller's variable:
  // it uses the parameter, however little the routine reads it back.
  static void noteStoreToCaller(AstNode* target) {
    while (target && target->is(NodeKind::field_access)) target = target->as<FieldAccessNode>().record;
    // The loop has unwound a field chain to its base; an element now gives way to its array. For
    // a(1).x the symbol tested below is therefore that of a. A missing array ends at the null
    // test.
    if (target && target->arrayRef()) target = target->arrayRef()->array;
    if (!target || !target->is(NodeKind::id)) return;
    Symbol& s = target->symbol();
    if (s.storage != SymbolStorage::parameter) return;
    // A scalar parameter passed by value is left alone, because a store to it changes only the
    // routine's own copy.
    if (s.cls() == SymbolClass::array || (s.cls() == SymbolClass::var_ && s.var().byRef)) s.used = true;
  }

  // Every two-child store goes through here (LET, LETFIELD, LETARRAY, ARRAYCOPY), so that the note
  // on a caller's variable cannot be forgotten. The target is the first child, the value the
  // second.
  Result<AstNode*> sentence(SentenceKind kind, AstNode* target, AstNode* value) {
    noteStoreToCaller(target);
    AstNode* children[] = {target, value};
    return makeSentence(ctx, SourcePos{0, 0, line, 0}, kind, children, false);
  }

  // The four-child form, used for LETSUBSTR: string, lower bound, upper bound, value, in that
  // order. The string is the target, so only `a` is noted.
  Result<AstNode*> sentence4(SentenceKind kind, AstNode* a, AstNode* b, AstNode* c, AstNode* d) {
    noteStoreToCaller(a);
    AstNode* children[] = {a, b, c, d};
    return makeSentence(ctx, SourcePos{0, 0, line, 0}, kind, children, false);
  }

  // Returns the error code instead of a Result, so that a caller of any result type can leave with
  // fail(report(...)).
  ErrorCode report(std::string_view code, std::string_view text) {
    return errorAndFail(p, line, code, text, p.lexer.fileName);
  }

  // Turns a null expression into a SyntaxError: after the usual error test, callers may
  // dereference the node without a null test of their own.
  Result<AstNode*> value() {
    auto v = parseExpression(p, 0);
    if (!v) return v;
    if (!*v) return fail(ErrorCode::SyntaxError);
    return v;
  }

  Result<AstNode*> number(std::int64_t v) { return makeNumber(ctx, NumberValue::ofInt(v), line, std::nullopt); }

  // A record value `v` stored into a target of record type `record`.
  Result<AstNode*> recordCopy(AstNode* target, const RecordType* record, AstNode* v) {
    // Record types are compared by address, so two types with the same fields still do not match.
    // A poison value skips the test and gets no message here.
    if (!v->is(NodeKind::poison) && (nodeType(v) != TypeCode::record || recordTypeOf(v) != record))
      return fail(report("191", msg::RecordAssignMismatch));
    noteStoreToCaller(target);
    return makeRecordCopy(ctx, SourcePos{0, 0, line, 0}, target, v);
  }

  // Stores the value after "=" into a field access.
  Result<AstNode*> storeIntoField(AstNode* field) {
    if (auto eq = expectToken(p, TokenKind::EQ); !eq) return fail(eq.error());
    auto v = value();
    if (!v) return v;
    // fieldChain hands back whatever indexArrayField made, which need not be a field access. Only
    // a field access carries the type that the cast below needs.
    if (!field->is(NodeKind::field_access)) return fail(ErrorCode::SyntaxError);
    const FieldAccessNode& fa = field->as<FieldAccessNode>();
    // A field that is itself a record takes the whole value as a record copy; there is no cast
    // between record types.
    if (fa.type == TypeCode::record) return recordCopy(field, fa.fieldRecord, *v);
    AstNode* stored = *v;
    if (!stored->is(NodeKind::poison)) {
      auto cast = makeTypecast(ctx.sink, ctx.arena, stored, fa.type, line, ctx.currentFile);
      if (!cast) return cast;
      if (!*cast) return fail(ErrorCode::SyntaxError);
      stored = *cast;
    }
    return sentence(SentenceKind::LETFIELD, field, stored);
  }

  // Field accesses from `start` through the dotted `parts`, then further
  // ".field" suffixes while the result is again a record.
  Result<AstNode*> fieldChain(AstNode* start, const RecordType* record, std::vector<std::string_view> parts) {
    AstNode* current = start;
    // Each round resolves one run of names and an index after it. If b is an array field of
    // records, a(1).b(2).c takes b and (2) in the first round; the second starts from that element
    // with its record type and the single part c.
    for (;;) {
      if (parts.empty()) return fail(ErrorCode::SyntaxError);
      auto access = makeFieldAccess(ctx, current, 0, record, parts, line);
      if (!access) return access;
      if (!*access) return fail(ErrorCode::SyntaxError);
      auto indexed = indexArrayField(p, *access, parts.back(), line);
      if (!indexed) return indexed;
      if (!*indexed) return fail(ErrorCode::SyntaxError);
      current = *indexed;
      // A "." after a field that is no record is left unread, so the caller, which expects "="
      // next, is the one to refuse it.
      if (!current->is(NodeKind::field_access) || current->as<FieldAccessNode>().type != TypeCode::record ||
          !frontIsKind(p, TokenKind::DOT))
        return current;
      record = current->as<FieldAccessNode>().fieldRecord;
      if (auto st = consumeToken(p); !st) return fail(st.error());
      const Token* next = peekToken(p);
      if (!next || next->kind != TokenKind::ID) return fail(reportUnexpectedToken(p, next));
      // The text goes into the arena before the token is consumed: `next` points at the waiting
      // token, and the parts are views that must outlive it.
      auto text = ctx.arena.texts.copy(next->text);
      if (!text) return fail(text.error());
      if (auto st = consumeToken(p); !st) return fail(st.error());
      parts = splitDottedName(*text);
    }
  }

  // Handles a target such as p.pos.x, where `variable` is p. The first part is the variable's own
  // name and is dropped, which leaves pos and x for the chain.
  Result<AstNode*> recordTarget(AstNode* variable, std::vector<std::string_view> parts) {
    Symbol& s = variable->symbol();
    parts.erase(parts.begin());
    auto field = fieldChain(s.node ? s.node : variable, s.type.record, std::move(parts));
    if (!field) return field;
    // Checked ahead of storeIntoField so that the variable is marked as accessed only when an
    // assignment really follows.
    const Token* next = peekToken(p);
    if (!next || next->kind != TokenKind::EQ) return fail(reportUnexpectedToken(p, next));
    s.accessed = true;
    return storeIntoField(*field);
  }

  // What one pair of parentheses held. `values` and `keywords` run in parallel and must grow and
  // shrink together. `slice` says that TO was seen; a null bound then means that it was left out.
  // A bound is not among the values.
  struct Suffix {
    std::vector<AstNode*> values;
    std::vector<std::string_view> keywords;
    bool slice = false;
    AstNode* lower = nullptr;
    AstNode* upper = nullptr;
  };

  // The upper bound after "TO": an expression unless ")" follows.
  Status sliceUpper(Suffix& s) {
    s.slice = true;
    if (frontIsKind(p, TokenKind::RP)) return {};
    auto e = value();
    if (!e) return fail(e.error());
    s.upper = *e;
    return {};
  }

  // Reads the parentheses without asking what the name is. For (1, 2 TO 5) it ends with values
  // {1}, lower 2 and upper 5; for (TO 5) with no values, no lower bound and upper 5; for () with
  // everything empty and `slice` false.
  Status parenthesisedSuffix(Suffix& s) {
    if (auto lp = expectToken(p, TokenKind::LP); !lp) return fail(lp.error());
    if (!frontIsKind(p, TokenKind::RP)) {
      if (peekKeyword(p, "TO")) {
        if (auto to = expectKeyword(p, "TO"); !to) return fail(to.error());
        if (auto st = sliceUpper(s); !st) return st;
      } else {
        auto first = parseArgument(p);
        if (!first) return fail(first.error());
        if (!first->value) return fail(ErrorCode::SyntaxError);
        if (first->keyword.empty() && peekKeyword(p, "TO")) {
          s.lower = first->value;
          if (auto to = expectKeyword(p, "TO"); !to) return fail(to.error());
          if (auto st = sliceUpper(s); !st) return st;
        } else {
          s.values.push_back(first->value);
          s.keywords.push_back(first->keyword);
          for (;;) {
            if (frontIsKind(p, TokenKind::COMMA)) {
              if (auto st = consumeToken(p); !st) return st;
              // TO straight after a comma, as in (1, TO 5), leaves the lower bound null; the
              // values read so far stay indexes.
              if (peekKeyword(p, "TO")) {
                if (auto to = expectKeyword(p, "TO"); !to) return fail(to.error());
                if (auto st = sliceUpper(s); !st) return st;
                break;
              }
              auto next = parseArgument(p);
              if (!next) return fail(next.error());
              if (!next->value) return fail(ErrorCode::SyntaxError);
              s.values.push_back(next->value);
              s.keywords.push_back(next->keyword);
              continue;
            }
            // The argument just read turns out to be the lower bound, not an index. In (1, 2 TO 5)
            // the 2 is moved from the values to `lower`, and its keyword entry goes too, to keep
            // the lists in step.
            if (peekKeyword(p, "TO")) {
              s.lower = s.values.back();
              s.values.pop_back();
              s.keywords.pop_back();
              if (auto to = expectKeyword(p, "TO"); !to) return fail(to.error());
              if (auto st = sliceUpper(s); !st) return st;
            }
            break;
          }
        }
      }
    }
    if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
    return {};
  }

  // Replaces a bound that was left out by a constant, 0 below and 65534 above, so that the range
  // has two real nodes: (TO 3) becomes 0 to 3.
  Result<SubstringRange> filledRange(AstNode* lower, AstNode* upper) {
    if (!lower) {
      auto zero = number(0);
      if (!zero) return fail(zero.error());
      lower = *zero;
    }
    if (!upper) {
      auto top = number(65534);
      if (!top) return fail(top.error());
      upper = *top;
    }
    return SubstringRange{lower, upper, true};
  }

  Result<AstNode*> argList(const Suffix& s) { return makeArgList(ctx, s.values, s.keywords, line); }

  // Stores into part of a string array's element. The values in `s` must be the element's indexes
  // alone, with the character position already taken out; either bound may be null.
  Result<AstNode*> letArraySubstr(const Suffix& s, AstNode* lower, AstNode* upper, AstNode* v) {
    auto args = argList(s);
    if (!args) return args;
    auto range = filledRange(lower, upper);
    if (!range) return fail(range.error());
    auto node = makeLetArraySubstr(ctx, name, line, *args, *range, v);
    if (!node) return node;
    if (!*node) return fail(ErrorCode::SyntaxError);
    // The target node is made inside makeLetArraySubstr, so the store can be noted only now, from
    // the statement's first child.
    if (const auto& children = (*node)->as<SentenceNode>().children; !children.empty()) noteStoreToCaller(children[0]);
    return node;
  }

  // A bound as a uinteger less the string base, as LETSUBSTR stores it.
  Result<AstNode*> fromStringBase(AstNode* bound) {
    if (!bound->is(NodeKind::poison)) {
      auto c = makeTypecast(ctx.sink, ctx.arena, bound, TypeCode::uinteger, line, ctx.currentFile);
      if (!c) return c;
      if (!*c) return fail(ErrorCode::SyntaxError);
      bound = *c;
    }
    // With a string base of 1, a written bound of 3 is stored as 3 - 1 = 2. The bound is cast
    // first, so that the subtraction starts from a uinteger.
    auto base = number(ctx.options.string_base);
    if (!base) return base;
    auto r = makeBinary(ctx, line, BinaryOp::MINUS, bound, *base, foldFunctionFor(BinaryOp::MINUS), std::nullopt);
    if (!r) return r;
    if (!*r) return fail(ErrorCode::SyntaxError);
    return r;
  }

  // Both bounds must be given here; callers fill the missing ones with filledRange or pass one
  // index twice.
  Result<AstNode*> letSubstr(AstNode* variable, AstNode* lower, AstNode* upper, AstNode* v) {
    auto lo = fromStringBase(lower);
    if (!lo) return lo;
    auto hi = fromStringBase(upper);
    if (!hi) return hi;
    // The assignment changes the string in place: the variable keeps its
    // storage even when nothing reads it afterwards.
    if (variable->is(NodeKind::id)) variable->symbol().accessed = true;
    return sentence4(SentenceKind::LETSUBSTR, variable, *lo, *hi, v);
  }

  // Reads the character range in a(1)(2 TO 4) = v, where `s` holds the index 1 from the first
  // parentheses. A bound left out stays null until letArraySubstr fills it.
  Result<AstNode*> secondParenthesis(const Suffix& s) {
    if (auto lp = expectToken(p, TokenKind::LP); !lp) return fail(lp.error());
    // An empty second pair names no character, so it is refused at once.
    if (frontIsKind(p, TokenKind::RP)) return fail(reportUnexpectedToken(p, peekToken(p)));
    AstNode* lower = nullptr;
    AstNode* upper = nullptr;
    if (peekKeyword(p, "TO")) {
      if (auto to = expectKeyword(p, "TO"); !to) return fail(to.error());
      auto e = value();
      if (!e) return e;
      upper = *e;
    } else {
      auto e = value();
      if (!e) return e;
      lower = *e;
      if (peekKeyword(p, "TO")) {
        if (auto to = expectKeyword(p, "TO"); !to) return fail(to.error());
        if (!frontIsKind(p, TokenKind::RP)) {
          auto u = value();
          if (!u) return u;
          upper = *u;
        }
      } else {
        // A single position is a range of one character: a(1)(3) means 3 TO 3.
        upper = lower;
      }
    }
    if (auto rp = expectToken(p, TokenKind::RP); !rp) return fail(rp.error());
    if (auto eq = expectToken(p, TokenKind::EQ); !eq) return fail(eq.error());
    auto v = value();
    if (!v) return v;
    return letArraySubstr(s, lower, upper, *v);
  }

  Result<AstNode*> wholeStringSlice(const Suffix& s) {
    if (auto eq = expectToken(p, TokenKind::EQ); !eq) return fail(eq.error());
    auto v = value();
    if (!v) return v;
    // A value that is not a string is reported, yet the statement is still built unless the
    // reporting itself fails. A poison value draws no message.
    if (!(*v)->is(NodeKind::poison) && nodeType(*v) != TypeCode::string)
      if (auto st = errorAt(p, line, "194", msg::ExpectedStringTypeExpression); !st) return fail(st.error());
    auto variable = accessVariable(ctx, name, line, TypeCode::string);
    if (!variable) return variable;
    if (!*variable) return fail(ErrorCode::SyntaxError);
    auto range = filledRange(s.lower, s.upper);
    if (!range) return fail(range.error());
    return letSubstr(*variable, range->lower, range->upper, *v);
  }

  // The record type of an array element, through its array symbol.
  static const RecordType* elementRecord(AstNode* element) {
    const ArrayRefPayload* ref = element->arrayRef();
    if (!ref || !ref->array || !ref->array->is(NodeKind::id)) return recordTypeOf(element);
    const DeclaredType& t = ref->array->symbol().type;
    return t.code == TypeCode::record ? t.record : nullptr;
  }

  // Handles a(1).b.c = v. The indexes are already an argument list, and the front token is the "."
  // behind the parentheses.
  Result<AstNode*> fieldOfElement(AstNode* args) {
    auto element = makeArrayAccess(ctx, name, line, args);
    if (!element) return element;
    if (!*element) return fail(ErrorCode::SyntaxError);
    if (const ArrayRefPayload* ref = (*element)->arrayRef(); ref && ref->array && ref->array->is(NodeKind::id))
      ref->array->symbol().accessed = true;
    // A null record means that the elements are not records, so there is no field for the "." to
    // name.
    const RecordType* record = elementRecord(*element);
    if (!record) return fail(report("195", msg::DotNeedsRecordElement));
    std::vector<std::string_view> parts;
    while (frontIsKind(p, TokenKind::DOT)) {
      if (auto st = consumeToken(p); !st) return fail(st.error());
      const Token* next = peekToken(p);
      if (!next || next->kind != TokenKind::ID) return fail(reportUnexpectedToken(p, next));
      auto text = ctx.arena.texts.copy(next->text);
      if (!text) return fail(text.error());
      if (auto st = consumeToken(p); !st) return fail(st.error());
      // One ID token can hold dots itself, so its text is split and each piece becomes a part of
      // its own.
      for (std::string_view part : splitDottedName(*text)) parts.push_back(part);
    }
    auto field = fieldChain(*element, record, std::move(parts));
    if (!field) return field;
    return storeIntoField(*field);
  }

  // Decides by the symbol what name(i) = v stores into: a character of a string array's element, a
  // character of a string variable, or an array element. The value is parsed before the name is
  // looked up.
  Result<AstNode*> indexedAssignment(AstNode* args, Suffix& s) {
    if (auto eq = expectToken(p, TokenKind::EQ); !eq) return fail(eq.error());
    auto v = value();
    if (!v) return v;
    auto target = lookupArrayOrFunction(ctx, name, line);
    if (!target) return target;
    if (!*target) return fail(ErrorCode::SyntaxError);
    Symbol& sym = (*target)->symbol();
    SymbolKind kind = symbolKindOf(sym);
    std::size_t given = s.values.size();
    // One index more than the array has is a character of an element; an array
    // parameter's rank is its caller's, so its indexes always name an element.
    if (kind == SymbolKind::array && sym.type.code == TypeCode::string && sym.cls() == SymbolClass::array &&
        sym.storage != SymbolStorage::parameter) {
      std::size_t dims = sym.array().bounds ? sym.array().bounds->as<BoundListNode>().bounds.size() : 0;
      // For a string array of two dimensions, a(1, 2, 4) = v has three indexes, 2 + 1, and means
      // the same as a(1, 2)(4) = v. The last index leaves both lists and serves as lower and upper
      // bound.
      if (given == dims + 1) {
        auto array = lookupArray(ctx, name, line);
        if (!array) return array;
        if (!*array) return fail(ErrorCode::SyntaxError);
        AstNode* last = s.values.back();
        s.values.pop_back();
        s.keywords.pop_back();
        return letArraySubstr(s, last, last, *v);
      }
    }
    // A name with no kind yet gets a warning and a type here and counts as a variable from then
    // on, so a string type leads into the character store below.
    if (kind == SymbolKind::unknown) {
      if (auto st = uninitializedStringWarning(ctx.sink, line, p.lexer.fileName, sym.name); !st) return fail(st.error());
      if (auto st = setSymbolType(sym, ctx.arena, ctx.names, nullptr); !st) return fail(st.error());
      kind = SymbolKind::var;
    }
    if (kind == SymbolKind::var && sym.type.code == TypeCode::string) {
      // A string variable takes exactly one index: the character's position, used as both bounds
      // of the slice.
      if (given > 1) return fail(report("196", msg::StringTooManyIndexes));
      if (given == 0) return fail(report("197", msg::StringNoIndex));
      AstNode* index = s.values.front();
      return letSubstr(sym.node ? sym.node : *target, index, index, *v);
    }
    auto element = makeArrayAccess(ctx, name, line, args);
    if (!element) return element;
    if (!*element) return fail(ErrorCode::SyntaxError);
    auto elementType = nodeType(*element);
    // A record element is copied whole. Other elements take the value cast to the element type.
    if (elementType == TypeCode::record) {
      return recordCopy(*element, elementRecord(*element), *v);
    }
    auto cast = castNode(ctx, elementType.value_or(TypeCode::unknown), *v, line);
    if (!cast) return cast;
    if (!*cast) return fail(ErrorCode::SyntaxError);
    if (sym.cls() == SymbolClass::array && sym.array().initialValue) sym.accessed = true;
    return sentence(SentenceKind::LETARRAY, *element, *cast);
  }

  // A call written "name(a) op b, c": the parentheses held the first argument.
  Result<AstNode*> callStatement(Suffix& s) {
    bool continued = false;
    // Only a single value can be the start of a longer first argument. With none, or with two or
    // more, the parentheses were the argument list itself.
    if (s.values.size() == 1) {
      // A level other than 0 means that an operator follows the ")". In "f(a) + 1, b" the chain
      // goes on from a, so the arguments become a + 1 and b.
      auto level = peekPrecedence(p);
      if (!level) return fail(level.error());
      continued = frontIsKind(p, TokenKind::COMMA) || *level != 0;
    }
    if (continued) {
      auto first = parseOperatorChain(p, s.values.front(), 0);
      if (!first) return first;
      if (!*first) return fail(ErrorCode::SyntaxError);
      s.values.front() = *first;
      while (frontIsKind(p, TokenKind::COMMA)) {
        if (auto st = consumeToken(p); !st) return fail(st.error());
        auto next = parseArgument(p);
        if (!next) return fail(next.error());
        if (!next->value) return fail(ErrorCode::SyntaxError);
        s.values.push_back(next->value);
        s.keywords.push_back(next->keyword);
      }
    }
    auto args = argList(s);
    if (!args) return args;
    return finishCall(*args);
  }

  // Returns success with a null node when the arguments are poison or no call was made. Parsing
  // goes on without a statement, so whoever uses the result must accept null.
  Result<AstNode*> finishCall(AstNode* args) {
    if (args->is(NodeKind::poison)) return nullptr;
    auto call = makeCall(ctx, name, line, args);
    if (!call) return call;
    if (!*call) return nullptr;
    return makeCallStatement(ctx, line, *call);
  }

  // The order of the tests tells the forms apart: a(1)(2) first, then a(1, 2 TO 3) with indexes
  // beside the slice, then s(2 TO 3) with the slice alone. Only then do ".", "=" or anything else
  // choose between field, element and call.
  Result<AstNode*> suffixed() {
    Suffix s;
    if (auto st = parenthesisedSuffix(s); !st) return fail(st.error());
    if (frontIsKind(p, TokenKind::LP)) return secondParenthesis(s);
    if (s.slice && !s.values.empty()) {
      if (auto eq = expectToken(p, TokenKind::EQ); !eq) return fail(eq.error());
      auto v = value();
      if (!v) return v;
      return letArraySubstr(s, s.lower, s.upper, *v);
    }
    if (s.slice) return wholeStringSlice(s);
    auto args = argList(s);
    if (!args) return args;
    if (frontIsKind(p, TokenKind::DOT)) return fieldOfElement(*args);
    if (frontIsKind(p, TokenKind::EQ)) return indexedAssignment(*args, s);
    // callStatement gets the raw values and builds its own list, because the first argument may
    // still grow by an operator.
    return callStatement(s);
  }

  // A symbol of function class can still have the kind of an array, so both places are asked.
  static bool isArraySymbol(const Symbol& s) {
    return s.cls() == SymbolClass::array || (s.cls() == SymbolClass::func && s.func().kind == SymbolKind::array);
  }

  Result<AstNode*> wholeArrayAssignment(AstNode* target) {
    AstNode* v = nullptr;
    // Two tokens are needed to tell a whole array from one of its elements: b = a copies an array,
    // while in b = a(1) the "(" sends the right side to the expression parser.
    if (auto st = fillLookahead(p, 2); !st) return fail(st.error());
    bool arrayName = !p.tokens.empty() && p.tokens[0].kind == TokenKind::ARRAY_ID &&
                     (p.tokens.size() < 2 || p.tokens[1].kind != TokenKind::LP);
    if (arrayName) {
      auto source = expectToken(p, TokenKind::ARRAY_ID);
      if (!source) return fail(source.error());
      AstNode* found = lookupSymbol(ctx.symbols, source->text);
      if (!found) return fail(ErrorCode::SyntaxError);
      v = found;
    } else {
      auto e = value();
      if (!e) return e;
      v = *e;
    }
    // An expression can also come down to a bare array name, so the test is on the node and not on
    // how it was read. Any other value is refused with message 193.
    if (v->is(NodeKind::id) && isArraySymbol(v->symbol())) {
      Symbol& to = target->symbol();
      Symbol& from = v->symbol();
      if (to.type.code != from.type.code || to.type.record != from.type.record)
        return fail(report("192", msg::ArraysSameElementType));
      to.accessed = true;
      from.accessed = true;
      from.used = true;  // the copy reads every element: the source keeps its stores
      return sentence(SentenceKind::ARRAYCOPY, to.node ? to.node : target, from.node ? from.node : v);
    }
    return fail(report("193", msg::assignToArray(name)));
  }

  // The type a variable that this assignment declares takes from its value. In
  // Sinclair BASIC every number is a float: LET c=0 must count past 255.
  std::optional<TypeCode> implicitTypeFrom(const AstNode* value) const {
    std::optional<TypeCode> t = nodeType(value);
    const bool number = t && *t != TypeCode::string && *t != TypeCode::record && *t != TypeCode::nil &&
                        *t != TypeCode::unknown;
    // Applies only to numbers; strings, records, nil and unknown types pass through unchanged, as
    // does a value with no type.
    if (ctx.sinclair && number) return TypeCode::float_;
    return t;
  }

  Result<AstNode*> plainAssignment() {
    if (auto eq = expectToken(p, TokenKind::EQ); !eq) return fail(eq.error());
    // The name is looked up or declared before the value is read, with no type and no kind yet.
    // The second call, after the value, supplies the type that a new variable takes from it.
    auto early = getOrDeclareVariable(ctx, name, line, std::nullopt, SymbolKind::unknown, false);
    if (!early) return early;
    // Tested before value() is called, because wholeArrayAssignment has to look at the right
    // side's tokens itself to recognise a bare array name.
    if (AstNode* found = lookupSymbol(ctx.symbols, name); found && isArraySymbol(found->symbol()))
      return wholeArrayAssignment(found);
    auto v = value();
    if (!v) return v;
    auto symbol = getOrDeclareVariable(ctx, name, line, implicitTypeFrom(*v), SymbolKind::var, false);
    if (!symbol) return symbol;
    if (!*symbol) return fail(ErrorCode::SyntaxError);
    Symbol& s = (*symbol)->symbol();
    // A record variable that does not know its record type yet takes it from the value; without it
    // the comparison in recordCopy would fail.
    if (s.type.code == TypeCode::record && !s.type.record) s.type.record = const_cast<RecordType*>(recordTypeOf(*v));
    SymbolClass cls = s.cls();
    SymbolKind kind = cls == SymbolClass::func ? s.func().kind : SymbolKind::unknown;
    if (cls == SymbolClass::array || (cls == SymbolClass::func && kind == SymbolKind::array)) {
      s.accessed = true;
    } else if (cls == SymbolClass::unknown || (cls == SymbolClass::func && kind == SymbolKind::unknown)) {
      // The name had no class so far: this assignment is its declaration, so the type is settled
      // and the symbol marked as declared.
      if (auto st = setSymbolType(s, ctx.arena, ctx.names, nullptr); !st) return fail(st.error());
      s.declared = true;
      s.classSet = true;
    } else if (!(cls == SymbolClass::var_ || (cls == SymbolClass::func && kind == SymbolKind::var))) {
      // What is left is neither an array, a variable nor an undecided name, so nothing can be
      // stored in it.
      return fail(report("013", msg::cannotAssign(s.name)));
    }
    AstNode* target = s.node ? s.node : *symbol;
    if (s.type.code == TypeCode::record) return recordCopy(target, s.type.record, *v);
    AstNode* stored = *v;
    if (!stored->is(NodeKind::poison)) {
      // The value is cast to the variable's type, not the other way round. With Sinclair rules,
      // LET c = 0 on a new c makes c a float, and the 0 is cast to float here.
      auto cast = makeTypecast(ctx.sink, ctx.arena, stored, s.type.code, line, ctx.currentFile);
      if (!cast) return cast;
      if (!*cast) return fail(ErrorCode::SyntaxError);
      stored = *cast;
    }
    return sentence(SentenceKind::LET, target, stored);
  }

  // Handles "name a, b" and a bare "name", which becomes a call with an empty argument list. The
  // list ends at the first argument with no comma behind it.
  Result<AstNode*> callWithoutParentheses() {
    std::vector<AstNode*> values;
    std::vector<std::string_view> keywords;
    if (!atStatementEnd(p)) {
      for (;;) {
        auto arg = parseArgument(p);
        if (!arg) return fail(arg.error());
        if (!arg->value) return fail(ErrorCode::SyntaxError);
        values.push_back(arg->value);
        keywords.push_back(arg->keyword);
        if (!frontIsKind(p, TokenKind::COMMA)) break;
        if (auto st = consumeToken(p); !st) return fail(st.error());
      }
    }
    auto args = makeArgList(ctx, values, keywords, line);
    if (!args) return args;
    return finishCall(*args);
  }

  Result<AstNode*> run() {
    if (peekKeyword(p, "LET"))
      if (auto let = expectKeyword(p, "LET"); !let) return fail(let.error());
    auto target = expectOneOfTokens(p, {TokenKind::ID, TokenKind::ARRAY_ID});
    if (!target) return fail(target.error());
    // The name is copied because it is kept as a view for the rest of the statement, while tokens
    // come and go.
    auto text = ctx.arena.texts.copy(target->text);
    if (!text) return fail(text.error());
    name = *text;
    line = target->line;
    if (target->kind == TokenKind::ID && name.find('.') != std::string_view::npos) {
      std::vector<std::string_view> parts = splitDottedName(name);
      // A dotted name is a field access only if its first part is a variable of a known record
      // type. Otherwise p.x stays one ordinary name, dot included, and takes the roads below.
      AstNode* first = lookupSymbol(ctx.symbols, parts.front());
      if (first && first->symbol().type.present && first->symbol().type.code == TypeCode::record &&
          first->symbol().type.record)
        return recordTarget(first, std::move(parts));
    }
    if (auto st = fillLookahead(p, 1); !st) return fail(st.error());
    if (frontIsKind(p, TokenKind::LP)) return suffixed();
    if (frontIsKind(p, TokenKind::EQ)) return plainAssignment();
    return callWithoutParentheses();
  }
};

}  // namespace

// The LetParser lives only for this call; the nodes it returns do not depend on it. A failure of
// guardAlloc is passed on first, then the parser's own result, which can be a null node for a call
// that yielded no statement.
Result<AstNode*> parseLet(ParserState& p) {
  auto guarded = guardAlloc([&] { LetParser let{p, p.ctx, {}, 0};
    return let.run(); });
  if (!guarded) return fail(guarded.error());
  return *guarded;
}

}  // namespace mvn

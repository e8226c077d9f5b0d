/*
 * Runs the functions that build checked nodes against a shared context, then looks at both the
 * returned node and what the call left behind in that context: the sentence list, the pending
 * calls and the reported messages. Results have two levels. A failed result carries an error code,
 * while a successful result holding a null node means that nothing was built, often because a
 * diagnostic was reported instead. Options, current file and scopes are read from the context, so
 * tests set them before the call they should affect, and messages add up over a test in call
 * order.
 */
#include "fixture.h"

namespace mvn {
namespace {

struct Builders : SemanticFixture {
  // The start column is fixed at 1. The end position is not passed here, as it is taken from
  // ctx.currentPos when the sentence is made.
  AstNode* sentence(SentenceKind kind, std::uint32_t line = 1) {
    return *makeSentence(ctx, SourcePos{0, 0, line, 1}, kind, {}, false);
  }
  // Each pair is a lower and an upper bound, both inclusive: {0, 10} accepts the subscripts 0 to
  // 10.
  AstNode* dim(std::string_view name, TypeCode type, std::vector<std::pair<std::int64_t, std::int64_t>> bounds) {
    auto r = declareArray(ctx, name, 1, DeclaredType{nullptr, 1, type, false, true}, boundList(std::move(bounds)),
                          nullptr, false, false, false);
    EXPECT_TRUE(r.has_value());
    return *r;
  }
  AstNode* arg(AstNode* value) { return *makeArgument(ctx, value, 1, {}); }
  AstNode* argList(std::vector<AstNode*> values) {
    // makeArgList takes values and keywords as parallel lists, so there must be one name per
    // value; an empty name marks a positional argument.
    std::vector<std::string_view> names(values.size());
    return *makeArgList(ctx, values, names, 1);
  }
  // Neither size nor offsets are computed here. The caller gives each field its offset as the last
  // member and sets the record's size itself if the test needs it.
  RecordType* record(std::string_view name, std::vector<RecordField> fields) {
    RecordType* r = *arena.records.make();
    r->name = name;
    r->fields = std::move(fields);
    return r;
  }
};

TEST_F(Builders, SentencesAreNumberedAndListed) {
  AstNode* fn = sym("f", SymbolClass::func);
  ctx.currentFile = "inc.bas";
  // The third and fourth numbers are line and column, and they reappear below as the sentence's
  // end position 3:5.
  ctx.currentPos = SourcePos{10, 12, 3, 5};
  AstNode* first = sentence(SentenceKind::PRINT, 3);
  // Pushed between the two sentences on purpose: the enclosing function is recorded when a
  // sentence is made, so the first keeps a null function and the second gets fn.
  ctx.functionStack.push_back(fn);
  AstNode* second = sentence(SentenceKind::LET, 4);
  const auto& s1 = first->as<SentenceNode>();
  EXPECT_EQ(s1.number, 0u);
  EXPECT_EQ(s1.file, "inc.bas");
  EXPECT_EQ(s1.function, nullptr);
  EXPECT_EQ(s1.line, 3u);
  EXPECT_EQ(s1.end.line, 3u);
  EXPECT_EQ(s1.end.column, 5u);
  EXPECT_EQ(s1.startColumn, 1u);
  EXPECT_EQ(second->as<SentenceNode>().number, 1u);
  EXPECT_EQ(second->as<SentenceNode>().function, fn);
  EXPECT_EQ(ctx.sentences, (NodeList{first, second}));
}

TEST_F(Builders, BlocksDropEmptyStatements) {
  AstNode* nop = *newNode(arena, NopNode{});
  AstNode* onlyNop = *newNode(arena, BlockNode{{nop}});
  AstNode* print = sentence(SentenceKind::PRINT);
  // Three forms of nothing are mixed with one real statement: a nop, a block holding just a nop,
  // and a null pointer. Only the PRINT may remain, and it alone makes isEmptyBlock answer false
  // for this list.
  AstNode* items[] = {nop, onlyNop, nullptr, print};
  AstNode* block = *makeBlock(ctx, items);
  EXPECT_EQ(block->as<BlockNode>().statements, (NodeList{print}));
  AstNode* empties[] = {nop, onlyNop};
  EXPECT_TRUE(isEmptyBlock(empties));
  EXPECT_FALSE(isEmptyBlock(items));
}

TEST_F(Builders, DeeplyNestedEmptyBlocksNeedNoStack) {
  AstNode* n = *newNode(arena, NopNode{});
  // Wraps the nop in 200000 blocks, one inside the other. A check that recursed once per level
  // could exhaust the call stack, so isEmptyBlock has to walk the nesting without recursion.
  for (int i = 0; i < 200000; ++i) n = *newNode(arena, BlockNode{{n}});
  AstNode* items[] = {n};
  EXPECT_TRUE(isEmptyBlock(items));
}

TEST_F(Builders, NumbersTakeTheSmallestTypeUnlessGiven) {
  struct Case {
    NumberValue value;
    std::optional<TypeCode> given;
    TypeCode type;
  };
  // The value chooses the type when none is given: 255 still fits ubyte, 3.0 is whole and counts
  // as 3, 2.5 needs fixed, and -32769 is one below the signed 16-bit range and becomes long_. A
  // given type wins, so 3 stays float_.
  const Case cases[] = {
      {NumberValue::ofInt(255), std::nullopt, TypeCode::ubyte},
      {NumberValue::ofFloat(3.0), std::nullopt, TypeCode::ubyte},
      {NumberValue::ofFloat(2.5), std::nullopt, TypeCode::fixed},
      {NumberValue::ofInt(3), TypeCode::float_, TypeCode::float_},
      {NumberValue::ofInt(-32769), std::nullopt, TypeCode::long_},
  };
  for (const auto& c : cases) {
    AstNode* n = *makeNumber(ctx, c.value, 7, c.given);
    EXPECT_EQ(n->as<NumberNode>().type, c.type);
    EXPECT_EQ(n->as<NumberNode>().line, 7u);
  }
  // A whole float is also stored as an integer, not merely typed as one.
  EXPECT_FALSE((*makeNumber(ctx, NumberValue::ofFloat(3.0), 1, std::nullopt))->as<NumberNode>().value.isFloat());
}

TEST_F(Builders, ArgumentLists) {
  ctx.options.default_byref = true;
  ctx.currentFile = "a.bas";
  AstNode* empty = *makeArgList(ctx, {}, {}, 1);
  EXPECT_TRUE(empty->as<ArgListNode>().args.empty());
  // A null value inside a list is a hard failure with SyntaxError, unlike an empty list, which
  // gives a valid node without arguments.
  AstNode* values[] = {num(1), nullptr};
  std::string_view names[] = {"", ""};
  auto missing = makeArgList(ctx, values, names, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), ErrorCode::SyntaxError);
  AstNode* two[] = {num(1), num(2)};
  std::string_view kw[] = {"", "b"};
  AstNode* list = *makeArgList(ctx, two, kw, 4);
  const auto& args = list->as<ArgListNode>().args;
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1]->as<ArgumentNode>().keyword, "b");
  EXPECT_EQ(args[1]->as<ArgumentNode>().file, "a.bas");
  // The by-reference flag comes from the default_byref option set at the top, since the call
  // itself says nothing about it.
  EXPECT_TRUE(args[0]->as<ArgumentNode>().byRef);
  // On its own, a null value is no error: makeArgument passes it on as a null node, and it is
  // makeArgList that rejects it.
  EXPECT_EQ(*makeArgument(ctx, nullptr, 1, {}), nullptr);
}

// The first operand decides what happens: null starts a new list, a single argument is wrapped
// into a list with the new one, and an existing list is extended in place. In the last case [a]
// becomes [a, b, a] in the same node, so earlier pointers to the list see the change, and
// duplicates are kept.
TEST_F(Builders, AppendingArguments) {
  AstNode* a = arg(num(1));
  AstNode* b = arg(num(2));
  AstNode* fromNone = *appendArgument(ctx, nullptr, a);
  EXPECT_EQ(fromNone->as<ArgListNode>().args, (NodeList{a}));
  AstNode* fromSingle = *appendArgument(ctx, a, b);
  EXPECT_EQ(fromSingle->as<ArgListNode>().args, (NodeList{a, b}));
  AstNode* same = *appendArgument(ctx, fromNone, b, a);
  EXPECT_EQ(same, fromNone);
  EXPECT_EQ(same->as<ArgListNode>().args, (NodeList{a, b, a}));
}

TEST_F(Builders, ArrayAccessChecksDimensions) {
  AstNode* a = dim("a", TypeCode::ubyte, {{0, 3}, {0, 3}});
  // Three subscripts for two dimensions are a user error, so the result itself succeeds and holds
  // null while E261 goes to the sink.
  auto bad = makeArrayAccess(ctx, "a", 5, argList({num(1), num(2), num(3)}));
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(*bad, nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E261] Array 'a' has 2 dimensions, not 3"}));
  AstNode* ok = *makeArrayAccess(ctx, "a", 6, argList({num(1), var("i", TypeCode::integer)}));
  ASSERT_NE(ok, nullptr);
  const auto& acc = ok->as<ArrayAccessNode>();
  EXPECT_EQ(acc.array, a);
  // The subscript i is not a constant, and the access records that on the array's symbol, not on
  // the access node.
  EXPECT_TRUE(a->symbol().array().computedIndexes);
  // Indexes are cast to uinteger.
  EXPECT_EQ(nodeType(acc.indexes->as<ArgListNode>().args[1]->as<ArgumentNode>().value), TypeCode::uinteger);
  // For a parameter the dimension count is not enforced, so the same three subscripts that were
  // refused above now build a node.
  a->symbol().storage = SymbolStorage::parameter;
  EXPECT_NE(*makeArrayAccess(ctx, "a", 7, argList({num(1), num(2), num(3)})), nullptr);
}

// Subscript 11 lies outside 0 to 10. Without array_check it gives a warning, with it the error
// E260, and the node is built both times. Subscript 10 is the inclusive upper bound and adds no
// message, which leaves two in total.
TEST_F(Builders, ArrayAccessChecksConstantSubscripts) {
  dim("a", TypeCode::ubyte, {{0, 10}});
  ASSERT_NE(*makeArrayAccess(ctx, "a", 2, argList({num(11)})), nullptr);
  ctx.options.array_check = true;
  ASSERT_NE(*makeArrayAccess(ctx, "a", 3, argList({num(11)})), nullptr);
  ASSERT_NE(*makeArrayAccess(ctx, "a", 4, argList({num(10)})), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Array 'a' subscript out of range",
                                                  "[E260] Array 'a' subscript out of range"}));
  EXPECT_EQ(sink.diagnostics()[0].kind, DiagnosticKind::warning);
}

TEST_F(Builders, ArrayAccessOnAVariable) {
  ctx.options.case_insensitive = false;
  // Using x as a plain variable first settles what it is, so the subscripted use that follows
  // reports E241 and yields null.
  ASSERT_TRUE(accessVariable(ctx, "x", 1, TypeCode::ubyte).has_value());
  auto r = makeArrayAccess(ctx, "x", 2, argList({num(1)}));
  EXPECT_EQ(*r, nullptr);
  EXPECT_EQ(messages().back(), "[E241] 'x' is neither an array nor a function.");
}

TEST_F(Builders, FieldAccessPaths) {
  RecordType* inner = record("Inner", {{"c", nullptr, TypeCode::integer, 0, false, 2}});
  inner->size = 4;
  // The layout puts a at offset 0, the four elements of b at 1 to 4 and the nested record r at 5.
  // The members after the type are the element count, the array flag and the offset.
  RecordType* outer = record("Outer", {{"a", nullptr, TypeCode::ubyte, 0, false, 0},
                                       {"b", nullptr, TypeCode::ubyte, 4, true, 1},
                                       {"r", inner, TypeCode::record, 0, false, 5}});
  AstNode* v = var("v", TypeCode::record);
  struct Case {
    std::vector<std::string_view> path;
    std::string message;  // empty: a node is built
  };
  // Each path stops at its first bad step. For b.c the array rule applies before the record rule:
  // b is not a record either, yet E236 is reported and not E237. In r.q the message names Inner,
  // the type in which the lookup failed.
  const Case cases[] = {
      {{"b", "c"}, "[E236] Array field 'b' cannot be accessed as a whole -- index it first (e.g. 'b(n).c')"},
      {{"z"}, "[E235] TYPE 'Outer' has no field 'z'"},
      {{"a", "c"}, "[E237] 'a' is not a record field, cannot access '.c'"},
      {{"r", "q"}, "[E235] TYPE 'Inner' has no field 'q'"},
  };
  std::uint32_t line = 0;
  for (const auto& c : cases) {
    auto r = makeFieldAccess(ctx, v, 0, outer, c.path, ++line);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, nullptr);
    EXPECT_EQ(messages().back(), c.message);
  }
  // An array field is accepted as the last step of a path, where it stands for the whole array
  // with its count of 4; it is refused only when another field follows.
  AstNode* arr = *makeFieldAccess(ctx, v, 0, outer, std::vector<std::string_view>{"b"}, 9);
  const auto& fa = arr->as<FieldAccessNode>();
  EXPECT_TRUE(fa.isArray);
  EXPECT_EQ(fa.count, 4u);
  EXPECT_EQ(fa.offset, 1u);
  EXPECT_EQ(fa.type, TypeCode::ubyte);
  // Offsets add up along the path: base 10, plus 5 for r, plus 2 for c, gives 17.
  AstNode* deep = *makeFieldAccess(ctx, v, 10, outer, std::vector<std::string_view>{"r", "c"}, 9);
  EXPECT_EQ(deep->as<FieldAccessNode>().offset, 17u);
  EXPECT_EQ(deep->as<FieldAccessNode>().type, TypeCode::integer);
  EXPECT_FALSE(deep->as<FieldAccessNode>().isArray);
}

TEST_F(Builders, SubstringOfAStringArrayElement) {
  // Substring positions are shifted by the string base, so the range 1 to 3 written below is
  // stored as 0 to 2.
  ctx.options.string_base = 1;
  dim("s", TypeCode::string, {{0, 5}});
  AstNode* value = str("x");
  AstNode* let = *makeLetArraySubstr(ctx, "s", 3, argList({num(2)}), SubstringRange{num(1), num(3), true}, value);
  ASSERT_NE(let, nullptr);
  const auto& s = let->as<SentenceNode>();
  EXPECT_EQ(s.kind, SentenceKind::LETARRAYSUBSTR);
  // The order of the children is fixed: array access, lower position, upper position, assigned
  // value.
  ASSERT_EQ(s.children.size(), 4u);
  EXPECT_EQ(s.children[0]->kind(), NodeKind::arrayaccess);
  EXPECT_EQ(constIntValue(s.children[1]), 0);
  EXPECT_EQ(constIntValue(s.children[2]), 2);
  EXPECT_EQ(s.children[3], value);
  EXPECT_EQ(s.line, 3u);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Builders, SubstringErrors) {
  dim("n", TypeCode::ubyte, {{0, 5}});
  SubstringRange range{num(1), num(2), true};
  EXPECT_EQ(*makeLetArraySubstr(ctx, "n", 3, argList({num(1)}), range, str("x")), nullptr);
  // An empty range also yields null but adds no message, so E262 from the first call remains the
  // single entry.
  EXPECT_EQ(*makeLetArraySubstr(ctx, "n", 4, argList({num(1)}), SubstringRange{}, str("x")), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E262] Array 'n' is not of type String"}));
}

TEST_F(Builders, CallsOfUndeclaredFunctionsWaitForTheEnd) {
  // The inner scope matters: a function that is called before it is declared must be entered in
  // the outermost scope, as the lookup in scopes.front() confirms. Its call is kept in
  // pendingCalls because there are no parameters to check against yet.
  ASSERT_TRUE(pushScope(ctx.symbols, arena, "s").has_value());
  AstNode* call = *makeCall(ctx, "later", 3, argList({num(1)}));
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(ctx.pendingCalls, (NodeList{call}));
  AstNode* callee = call->as<CallNode>().callee;
  EXPECT_EQ(callee->symbol().cls(), SymbolClass::func);
  EXPECT_EQ(lookupSymbol(ctx.symbols, "later", ctx.symbols.scopes.front()), callee);
  AstNode* stmt = *makeCallStatement(ctx, 3, call);
  EXPECT_EQ(nodeTokenName(stmt), "CALL");
  EXPECT_EQ(stmt->as<SentenceNode>().children, (NodeList{call}));
}

TEST_F(Builders, CallsOfDefinedFunctionsAreCheckedAtOnce) {
  AstNode* f = *declareFunction(ctx, "f", 1, SymbolKind::function, TypeCode::ubyte);
  // Marking the function as declared makes its parameter list final for makeCall, which then
  // checks the arguments at once and does not queue the call.
  f->symbol().declared = true;
  auto* params = &f->symbol().func().params->as<ParamListNode>().params;
  AstNode* a = var("a", TypeCode::ubyte, SymbolStorage::parameter);
  // The parameter is added by hand, so f expects one argument and the empty list below is one
  // short. The mismatch is reported as E306, but the call node is still returned.
  params->push_back(a);
  AstNode* call = *makeCall(ctx, "f", 2, argList({}));
  ASSERT_NE(call, nullptr);
  EXPECT_TRUE(ctx.pendingCalls.empty());
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E306] Function 'f' takes 1 parameter, not 0"}));
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

TEST_F(Builders, NodesKeepTheirOwnCopyOfNamesAndFiles) {
  std::string file = "first.bas";
  std::string keyword = "kw";
  ctx.currentFile = file;
  AstNode* s = sentence(SentenceKind::PRINT);
  AstNode* a = *makeArgument(ctx, num(1), 1, keyword);
  // The strings are overwritten with text of the same length after the nodes were built. A node
  // that merely pointed into them would now show "other.bas" or "xx".
  file = "other.bas";
  keyword = "xx";
  ctx.currentFile = file;
  AstNode* t = sentence(SentenceKind::PRINT);
  EXPECT_EQ(s->as<SentenceNode>().file, "first.bas");
  EXPECT_EQ(a->as<ArgumentNode>().keyword, "kw");
  EXPECT_EQ(a->as<ArgumentNode>().file, "first.bas");
  EXPECT_EQ(t->as<SentenceNode>().file, "other.bas");
  ctx.currentFile = "first.bas";
  // Compares addresses, not text: returning to a file name seen before must reuse the stored copy,
  // even though another name was current in between.
  EXPECT_EQ(sentence(SentenceKind::CLS)->as<SentenceNode>().file.data(), s->as<SentenceNode>().file.data());
}

}  // namespace
}  // namespace mvn

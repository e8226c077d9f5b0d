/*
 * Checks how declarations of variables, parameters, functions, labels and arrays change the symbol
 * tables in ctx and what they report. The helpers pass a name to declareVariable, declareArray or
 * getOrDeclareVariable and hand back the resulting node, which is null when the declaration is
 * refused. Tests then inspect that node's symbol and compare messages() with the full list of
 * reports so far, so the order of calls inside a test matters. Nested scopes are entered with
 * pushScope. Labels and Arrays are aliases of Declarations, so those suites share its helpers.
 */
#include "fixture.h"

namespace mvn {
namespace {

// Passing implicit as true stands for a declaration without a written type: t is then just the
// default, which a sigil can replace and which may be reported.
DeclaredType typed(TypeCode t, bool implicit = false, RecordType* rec = nullptr) {
  return DeclaredType{rec, 1, t, implicit, true};
}

struct Declarations : SemanticFixture {
  // The result has two layers. The outer one tells whether the call completed, while the inner
  // pointer is null for a refused declaration. Checking the outer layer here lets a test compare
  // the return value with nullptr directly.
  AstNode* dimVar(std::string_view name, std::uint32_t line, DeclaredType t, AstNode* value = nullptr) {
    auto r = declareVariable(ctx, name, line, t, value, SymbolKind::var);
    EXPECT_TRUE(r.has_value());
    return *r;
  }
  // Has the same two-layer result as dimVar. With stat set, bounds and address must be constant;
  // atVar marks an AT address that is not.
  AstNode* dimArray(std::string_view name, std::uint32_t line, DeclaredType t, AstNode* bounds, bool dyn = false,
                    bool stat = false, bool atVar = false) {
    auto r = declareArray(ctx, name, line, t, bounds, nullptr, dyn, stat, atVar);
    EXPECT_TRUE(r.has_value());
    return *r;
  }
  // Mentions a name as a variable without giving a type, so a later declaration or a later typed
  // use meets a symbol that already exists.
  AstNode* use(std::string_view name, std::uint32_t line) {
    auto r = getOrDeclareVariable(ctx, name, line, std::nullopt, SymbolKind::var, true);
    EXPECT_TRUE(r.has_value());
    return *r;
  }
};

// The earlier use fixes the sigil's type, string, so the DIM as integer is refused instead of
// retyping the symbol.
TEST_F(Declarations, SigilOfAUsedNameAgainstTheDimType) {
  use("a$", 1);
  EXPECT_EQ(dimVar("a$", 2, typed(TypeCode::integer)), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E247] 'a$' suffix is for type 'string' but it was declared as 'integer'"}));
}

// A second x is accepted once a scope has been pushed, as a new node with local storage and the
// scope name in its label. A third x in that same scope is refused.
TEST_F(Declarations, DuplicatesInOneScopeAndShadowingAcrossScopes) {
  AstNode* global = dimVar("x", 1, typed(TypeCode::ubyte));
  ASSERT_TRUE(pushScope(ctx.symbols, arena, "s").has_value());
  AstNode* local = dimVar("x", 2, typed(TypeCode::ubyte));
  ASSERT_NE(local, nullptr);
  EXPECT_NE(local, global);
  EXPECT_EQ(local->symbol().storage, SymbolStorage::local);
  EXPECT_EQ(local->symbol().label, "_s.x");
  // The report locates the earlier declaration, not the new one. That one was made before
  // currentFile was set, so the text reads ':2' with nothing before the colon, and 'lib.bas' must
  // not show up.
  ctx.currentFile = "lib.bas";
  EXPECT_EQ(dimVar("x", 3, typed(TypeCode::ubyte)), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E246] Variable 'x' already declared at :2"}));
}

// The parameter is assembled by hand: create the symbol, set its type, enter it in the scope, then
// mark it as declared with parameter storage. That storage is what sets this case apart from a
// plain duplicate, so E245 is expected and not E246.
TEST_F(Declarations, ParameterRedeclared) {
  ASSERT_TRUE(pushScope(ctx.symbols, arena, "s").has_value());
  AstNode* p = *newUndeclaredSymbol(ctx, "p", 4, typed(TypeCode::ubyte));
  ASSERT_TRUE(setSymbolType(p->symbol(), arena, ctx.names, nullptr).has_value());
  ASSERT_TRUE(declareSymbol(ctx.symbols, arena, sink, {}, "p", p).has_value());
  p->symbol().declared = true;
  p->symbol().storage = SymbolStorage::parameter;
  EXPECT_EQ(dimVar("p", 5, typed(TypeCode::ubyte)), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E245] Variable 'p' already declared as a parameter at :4"}));
}

// A second definition of f is refused with a null node. For g, declaredOnly marks the first one as
// a mere declaration, so the second call returns the same node and the report count stays at 1.
TEST_F(Declarations, FunctionsDeclaredTwice) {
  AstNode* f = *declareFunction(ctx, "f", 1, SymbolKind::function, TypeCode::ubyte);
  f->symbol().declared = true;
  EXPECT_EQ(*declareFunction(ctx, "f", 7, SymbolKind::function, TypeCode::ubyte), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E242] Duplicate function name 'f', previously defined at 1"}));
  AstNode* g = *declareFunction(ctx, "g", 2, SymbolKind::function, TypeCode::ubyte);
  g->symbol().declared = true;
  g->symbol().func().declaredOnly = true;
  EXPECT_EQ(*declareFunction(ctx, "g", 9, SymbolKind::function, TypeCode::ubyte), g);
  EXPECT_EQ(sink.diagnostics().size(), 1u);
}

// A call seen before the definition creates a symbol of unknown kind. The later definition must
// reuse that node, because expressions built for the call may already point to it.
TEST_F(Declarations, CalledBeforeDefinitionKeepsItsSymbolAndIsRelabelled) {
  ASSERT_TRUE(pushScope(ctx.symbols, arena, "s").has_value());
  AstNode* called = *lookupCallable(ctx, "f", 3);
  ASSERT_NE(called, nullptr);
  EXPECT_EQ(called->symbol().func().kind, SymbolKind::unknown);
  // The definition comes from outside the scope of the call. The label must therefore end up as
  // '_f', without the '_s.' prefix that a local name gets.
  leaveScope(ctx.symbols);
  AstNode* defined = *declareFunction(ctx, "f", 10, SymbolKind::function, TypeCode::integer);
  EXPECT_EQ(defined, called);
  EXPECT_EQ(defined->symbol().label, "_f");
  EXPECT_EQ(defined->symbol().func().kind, SymbolKind::function);
}

// The strict flag is read at each declaration. With it on, an implicit type gives E007 and no
// W100; with it off, the same kind of declaration gives just the W100 warning.
TEST_F(Declarations, StrictModeReportsImplicitTypes) {
  ctx.options.strict = true;
  dimVar("v", 3, typed(TypeCode::float_, true));
  ctx.options.strict = false;
  dimVar("w", 4, typed(TypeCode::float_, true));
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E007] strict mode: missing type declaration for 'v'",
                                                  "[W100] Using default implicit type 'float' for 'w'"}));
}

// The article depends on the kind's name: 'an' before ARRAY and UNKNOWN, 'a' before VAR, FUNCTION,
// LABEL and CONST.
TEST_F(Declarations, KindMismatchArticles) {
  const std::tuple<SymbolKind, SymbolKind, std::string> cases[] = {
      {SymbolKind::var, SymbolKind::array, "[E006] 'x' is a VAR, not an ARRAY"},
      {SymbolKind::unknown, SymbolKind::function, "[E006] 'x' is an UNKNOWN, not a FUNCTION"},
      {SymbolKind::label, SymbolKind::const_, "[E006] 'x' is a LABEL, not a CONST"},
  };
  std::uint32_t line = 0;
  // Reports pile up over the loop, so each round looks at the last one.
  for (const auto& [actual, expected, text] : cases) {
    ASSERT_TRUE(kindMismatchError(sink, ++line, {}, "x", actual, expected).has_value());
    EXPECT_EQ(messages().back(), text);
  }
}

// When the sigil and the given type disagree on a new symbol, the mismatch is reported but the
// symbol is still entered. The sigil wins: the type becomes string, the stored name and the label
// lose the '$', and a lookup with the '$' still finds the node.
TEST_F(Declarations, SigilConflictOfANewSymbol) {
  AstNode* s = *newUndeclaredSymbol(ctx, "count$", 6, typed(TypeCode::integer));
  ASSERT_TRUE(declareSymbol(ctx.symbols, arena, sink, {}, "count$", s).has_value());
  EXPECT_EQ(messages(), (std::vector<std::string>{"expected type string for 'count$', got integer"}));
  EXPECT_EQ(s->symbol().name, "count");
  EXPECT_EQ(s->symbol().type.code, TypeCode::string);
  EXPECT_EQ(lookupSymbol(ctx.symbols, "count$"), s);
  EXPECT_EQ(s->symbol().label, "_count");
}

// The type is stored under the lower-case key 'point', so finding it for 'POINT' shows that the
// clash check ignores case, while the report keeps the spelling of the declaration.
TEST_F(Declarations, TypeNamesClashWithVariables) {
  RecordType* rec = *arena.records.make();
  rec->name = "Point";
  rec->file = "t.bas";
  rec->line = 3;
  currentScope(ctx.symbols).types["point"] = rec;
  EXPECT_EQ(dimVar("POINT", 5, typed(TypeCode::ubyte)), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E244] 'POINT' is a TYPE, declared at t.bas:3"}));
  // A name of 65 characters is declared even though a type is registered under exactly that key.
  // The key text is copied into the arena so that the view in the map does not depend on this
  // local string.
  std::string longName(65, 'p');
  currentScope(ctx.symbols).types[std::string_view(*arena.texts.copy(longName))] = rec;
  EXPECT_NE(dimVar(longName, 6, typed(TypeCode::ubyte)), nullptr);
}

// The dot makes the name a qualified one, which is refused before a variable comes into being.
TEST_F(Declarations, QualifiedNamesCannotBeDeclared) {
  EXPECT_EQ(dimVar("m.x", 2, typed(TypeCode::ubyte)), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "[E238] 'm.x' is not a valid name to declare here (qualified names are only valid in an access expression)"}));
}

// The initial value takes the constant's type by changing the given node itself: 300 as ubyte
// becomes 300 - 256 = 44, with a warning about the lost digits.
TEST_F(Declarations, ConstantInitialValuesAreConvertedInPlace) {
  AstNode* value = num(300);
  AstNode* k = *declareVariable(ctx, "k", 2, typed(TypeCode::ubyte), value, SymbolKind::const_);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->symbol().cls(), SymbolClass::const_);
  EXPECT_TRUE(k->symbol().declared);
  EXPECT_EQ(value->as<NumberNode>().value.intValue(), 44);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W120] Conversion may lose significant digits"}));
}

// The undeclared name is reported through the sink, yet the call itself still completes with a
// value.
TEST_F(Declarations, ExplicitModeReportsUndeclaredVariables) {
  ctx.options.explicit_ = true;
  ASSERT_TRUE(getOrDeclareVariable(ctx, "q", 8, std::nullopt, SymbolKind::var, false).has_value());
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E302] Undeclared variable \"q\""}));
}

// Both spellings reach the symbol n, since the sigil is not part of the stored name. A '$' is
// reported against numeric variables in general, whereas '%' is reported against the actual type,
// ubyte.
TEST_F(Declarations, SigilAgainstAKnownType) {
  dimVar("n", 1, typed(TypeCode::ubyte));
  use("n$", 2);
  use("n%", 3);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E003] Invalid $ suffix (or sigil) for numeric variable",
                                                  "[E003] Invalid % suffix (or sigil) for ubyte variable"}));
}

// A boolean given to a symbol of unknown type is recorded as ubyte, and the single warning names
// ubyte as well. The node from the first use is updated, so v sees the new type.
TEST_F(Declarations, GivenTypeFillsAnUnknownOne) {
  AstNode* v = use("v", 1);
  ASSERT_TRUE(getOrDeclareVariable(ctx, "v", 2, TypeCode::boolean, SymbolKind::var, true).has_value());
  EXPECT_EQ(v->symbol().type.code, TypeCode::ubyte);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W100] Using default implicit type 'ubyte' for 'v'"}));
}

// True means a duplicate was found and reported. 'x$' matches x because the sigil is ignored in
// the search, but the report quotes the name as it was passed in; an unused name gives false and
// no report.
TEST_F(Declarations, DuplicateCheck) {
  dimVar("x", 4, typed(TypeCode::ubyte));
  EXPECT_TRUE(*checkDuplicateDeclaration(ctx.symbols, sink, 9, {}, "parameter", "x$", nullptr, true));
  EXPECT_FALSE(*checkDuplicateDeclaration(ctx.symbols, sink, 9, {}, "parameter", "y", nullptr, true));
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E317] Duplicated parameter \"x$\" (previous one at :4)"}));
}

using Labels = Declarations;

// The reference creates a symbol of unknown kind, and the definition turns that same node into a
// label with address type uinteger and global storage. It also ties the name to a data label in
// labelToData.
TEST_F(Labels, ReferencedBeforeDefinition) {
  AstNode* ref = *getOrDeclareVariable(ctx, "done", 2, std::nullopt, SymbolKind::unknown, true);
  AstNode* def = *declareLabelName(ctx, "done", 9);
  EXPECT_EQ(def, ref);
  EXPECT_TRUE(def->symbol().declared);
  EXPECT_EQ(def->symbol().label, ".LABEL._done");
  EXPECT_EQ(def->symbol().type.code, TypeCode::uinteger);
  EXPECT_EQ(def->symbol().storage, SymbolStorage::global);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(ctx.labelToData.at("done"), ".DATA.__DATA__0");
}

// A name made of digits counts as a line number, while 'x10' does not. A repeated label is
// reported but still returns the first node, unlike a repeated variable, which returns null.
TEST_F(Labels, LineNumbers) {
  AstNode* ten = *declareLabelName(ctx, "10", 1);
  AstNode* twenty = *declareLabelName(ctx, "20", 2);
  EXPECT_EQ(ten->symbol().label, ".LABEL._10");
  EXPECT_EQ(twenty->symbol().label, ".LABEL._20");
  EXPECT_TRUE(ten->symbol().labelInfo().lineNumber);
  EXPECT_EQ(*declareLabelName(ctx, "10", 5), ten);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E318] Label '10' already used at :1"}));
  EXPECT_FALSE((*declareLabelName(ctx, "x10", 6))->symbol().labelInfo().lineNumber);
}

TEST_F(Labels, InsideASubTheyMoveToTheGlobalScope) {
  AstNode* sub = *declareFunction(ctx, "s", 1, SymbolKind::sub, std::nullopt);
  ASSERT_TRUE(pushScope(ctx.symbols, arena, "s").has_value());
  // The top of functionStack tells which routine the label is in. The label itself goes to the
  // outermost scope, so it has no '_s.' prefix, and the sub is kept in its routines list.
  ctx.functionStack.push_back(sub);
  AstNode* here = *declareLabelName(ctx, "here", 3);
  EXPECT_EQ(scopeLookup(*ctx.symbols.scopes.front(), "here"), here);
  EXPECT_EQ(scopeLookup(currentScope(ctx.symbols), "here"), nullptr);
  EXPECT_EQ(here->symbol().labelInfo().routines, (std::vector<AstNode*>{sub}));
  EXPECT_EQ(here->symbol().label, ".LABEL._here");
}

// The outcome depends on how the name was taken. For the declared variable d the label is reported
// as a duplicate and a node comes back; for u, which was merely used, it is a kind mismatch and
// the result is null.
TEST_F(Labels, NamesOfVariables) {
  dimVar("d", 1, typed(TypeCode::ubyte));
  use("u", 2);
  EXPECT_NE(*declareLabelName(ctx, "d", 3), nullptr);
  EXPECT_EQ(*declareLabelName(ctx, "u", 4), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E318] Label 'd' already used at :1",
                                                  "[E006] 'u' is a VAR, not a LABEL"}));
}

// This name is kept unchanged as the label, without the '.LABEL._' prefix that plain names
// receive.
TEST_F(Labels, DottedNamesAreTheirOwnLabel) {
  AstNode* l = *declareLabelName(ctx, ".core.MARVEN_USER_DATA", 1);
  EXPECT_EQ(l->symbol().label, ".core.MARVEN_USER_DATA");
}

using Arrays = Declarations;

// Repeating a DIM returns the first node. Equal bounds leave it as it was, while a change from
// 0..10 to 0..20 makes the array dynamic without a report. The dyn flag makes an array dynamic
// from its first DIM.
TEST_F(Arrays, RepeatedDims) {
  AstNode* a = dimArray("a", 1, typed(TypeCode::ubyte), boundList({{0, 10}}));
  EXPECT_EQ(dimArray("a", 2, typed(TypeCode::ubyte), boundList({{0, 10}})), a);
  EXPECT_FALSE(a->symbol().array().dynamic);
  EXPECT_EQ(dimArray("a", 3, typed(TypeCode::ubyte), boundList({{0, 20}})), a);
  EXPECT_TRUE(a->symbol().array().dynamic);
  EXPECT_TRUE(messages().empty());
  AstNode* d = dimArray("d", 4, typed(TypeCode::ubyte), boundList({{0, 10}}), true);
  EXPECT_TRUE(d->symbol().array().dynamic);
}

TEST_F(Arrays, StaticArrays) {
  AstNode* n = var("n", TypeCode::ubyte);
  // The upper bound is the variable n, so the shape is not known at compile time, which a static
  // array does not allow.
  AstNode* varBound = *newNode(arena, BoundListNode{{*newNode(arena, BoundNode{num(0), n})}});
  EXPECT_EQ(dimArray("s", 1, typed(TypeCode::ubyte), varBound, false, true), nullptr);
  AstNode* t = dimArray("t", 2, typed(TypeCode::ubyte), boundList({{0, 10}}), false, true);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->symbol().array().isStatic);
  // The repeated DIM does not ask for STATIC, but t already is, so a new shape is an error here
  // instead of turning the array dynamic.
  EXPECT_EQ(dimArray("t", 3, typed(TypeCode::ubyte), boundList({{0, 20}})), nullptr);
  EXPECT_EQ(dimArray("u", 4, typed(TypeCode::ubyte), boundList({{0, 20}}), false, true, true), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "[E254] STATIC array 's' bounds must be constants",
                            "[E251] STATIC array 't' cannot be redeclared with a different shape (declared at line 2)",
                            "[E255] STATIC array 'u' AT address must be a constant"}));
}

// For 'a$' two reports come in sequence, the general sigil mismatch and then the array's own E253,
// and the array is refused. For b the bounds are equal, so the type alone causes the refusal.
TEST_F(Arrays, TypeConflicts) {
  EXPECT_EQ(dimArray("a$", 1, typed(TypeCode::integer), boundList({{0, 5}})), nullptr);
  dimArray("b", 2, typed(TypeCode::byte), boundList({{0, 5}}));
  EXPECT_EQ(dimArray("b", 3, typed(TypeCode::integer), boundList({{0, 5}})), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "expected type string for 'a$', got integer",
                            "[E253] Array suffix for 'a$' is for type 'string' but declared as 'integer'",
                            "[E250] Array 'b' cannot be redeclared with a different type ('integer' vs 'byte' declared at line 2)"}));
}

// DIM s$(5) without AS: the sigil gives the element type, and nothing is
// reported about a default type.
TEST_F(Arrays, SigilTypesAnArrayWithoutAsClause) {
  // The float passed here is just the default type, so the '$' may replace it and the type no
  // longer counts as implicit. Without a sigil, f keeps the default and gets the warning.
  AstNode* s = dimArray("s$", 1, typed(TypeCode::float_, true), boundList({{0, 5}}));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->symbol().type.code, TypeCode::string);
  EXPECT_FALSE(s->symbol().type.implicit);
  AstNode* f = dimArray("f", 2, typed(TypeCode::float_, true), boundList({{0, 5}}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->symbol().type.code, TypeCode::float_);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W100] Using default implicit type 'float' for 'f'"}));
}

// The limit is inclusive: an element of 255 bytes is accepted and one of 256 is refused. The sizes
// are set by hand, so the records need no fields.
TEST_F(Arrays, RecordElementSizeLimit) {
  RecordType* big = *arena.records.make();
  big->name = "Big";
  big->size = 256;
  RecordType* fits = *arena.records.make();
  fits->name = "Fits";
  fits->size = 255;
  EXPECT_EQ(dimArray("b", 1, typed(TypeCode::record, false, big), boundList({{0, 2}})), nullptr);
  EXPECT_NE(dimArray("f", 2, typed(TypeCode::record, false, fits), boundList({{0, 2}})), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "[E018] Array 'b': element type 'Big' is 256 bytes, exceeding the 255-byte limit for an array element"}));
}

// A name first seen as a call gets E248, which quotes the line of that first use, 4, and not the
// line of the DIM. A declared variable gives the ordinary kind mismatch.
TEST_F(Arrays, NamesAlreadyInUse) {
  ASSERT_NE(*lookupCallable(ctx, "f", 4), nullptr);
  EXPECT_EQ(dimArray("f", 6, typed(TypeCode::ubyte), boundList({{0, 3}})), nullptr);
  dimVar("v", 7, typed(TypeCode::ubyte));
  EXPECT_EQ(dimArray("v", 8, typed(TypeCode::ubyte), boundList({{0, 3}})), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E248] Array 'f' must be declared before use. First used at line 4",
                                                  "[E006] 'v' is a VAR, not an ARRAY"}));
}

// An array is global when declared in the outermost scope and local once a scope has been pushed.
TEST_F(Arrays, StorageFollowsTheScope) {
  AstNode* g = dimArray("g", 1, typed(TypeCode::ubyte), boundList({{0, 3}}));
  ASSERT_TRUE(pushScope(ctx.symbols, arena, "s").has_value());
  AstNode* l = dimArray("l", 2, typed(TypeCode::ubyte), boundList({{0, 3}}));
  EXPECT_EQ(g->symbol().storage, SymbolStorage::global);
  EXPECT_EQ(l->symbol().storage, SymbolStorage::local);
  // The two lists are separate nodes, so sameBounds must compare their contents; a list with one
  // more dimension differs.
  EXPECT_TRUE(sameBounds(g->symbol().array().bounds, l->symbol().array().bounds));
  EXPECT_FALSE(sameBounds(g->symbol().array().bounds, boundList({{0, 3}, {0, 3}})));
  EXPECT_TRUE(isStringConstant(str("x")));
  EXPECT_FALSE(isStringConstant(num(1)));
}

}  // namespace
}  // namespace mvn

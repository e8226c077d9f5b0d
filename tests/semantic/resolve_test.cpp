/*
 * Checks how names are resolved and how call arguments are bound to parameters. Resolution sets up
 * a module with a public and a private variable and asks for members, types and arrays by name;
 * Calls builds a callee and an argument list and passes both to checkCallArguments. A mistake in
 * the program being compiled does not make these functions fail: the returned result still holds a
 * value, often a null node or an absent type, and the error goes to the sink, where messages()
 * reads it. Binding also edits the argument list it is given, so tests inspect the list after the
 * check.
 */
#include "fixture.h"

namespace mvn {
namespace {

struct Resolution : SemanticFixture {
  // MODULE m with a PUBLIC x and a PRIVATE y; the module symbol gets its scope
  // unless `open` keeps the module being declared.
  AstNode* module(bool attachScope = true) {
    AstNode* m = *newUndeclaredSymbol(ctx, "m", 1, DeclaredType{});
    m->symbol().setClass(SymbolClass::module);
    // The module's symbol is declared before its scope is pushed, so that the name 'm' belongs to
    // the enclosing scope. Declared later, it would sit inside itself and could not be found from
    // outside.
    EXPECT_TRUE(declareSymbol(ctx.symbols, arena, sink, {}, "m", m).has_value());
    Scope* scope = *pushScope(ctx.symbols, arena, "m");
    scope->isModule = true;
    declareVar("x", false);
    declareVar("y", true);
    leaveScope(ctx.symbols);
    if (attachScope) m->symbol().module().scope = scope;
    // The pointer is kept even when the symbol does not get it, so that a test can still reach the
    // module's contents.
    moduleScope = scope;
    return m;
  }
  AstNode* declareVar(std::string_view name, bool isPrivate) {
    // Privacy is not a parameter of declareVariable but state in the context, read at the moment
    // of declaration. It must be set back afterwards, or later declarations would become private
    // too.
    ctx.currentPrivate = isPrivate;
    AstNode* v = *declareVariable(ctx, name, 2, DeclaredType{nullptr, 2, TypeCode::ubyte, false, true}, nullptr,
                                  SymbolKind::var);
    ctx.currentPrivate = false;
    return v;
  }
  // Null until module() has run. Tests use it to add types to the module or to enter it again.
  Scope* moduleScope = nullptr;
};

TEST_F(Resolution, ModuleMembers) {
  module();
  AstNode* x = *resolveModuleMember(ctx, "m.x", 3);
  ASSERT_NE(x, nullptr);
  // The label joins the namespace of the module and the name, so an x in another scope gets a
  // different one.
  EXPECT_EQ(x->symbol().label, "_m.x");
  EXPECT_EQ(*resolveModuleMember(ctx, "m.y", 4), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E231] 'y' is private and cannot be accessed from here"}));
  // With the module's scope back on the stack, y resolves although the same lookup has just
  // failed. Access depends on where the reference stands and not on the name alone.
  ctx.symbols.scopes.push_back(moduleScope);  // inside the module's own text
  EXPECT_NE(*resolveModuleMember(ctx, "m.y", 5), nullptr);
}

TEST_F(Resolution, ModulePathErrors) {
  module(false);
  AstNode* v = var("v", TypeCode::ubyte);
  // The variable has to be entered in the scope explicitly, or 'v.x' would give the undeclared
  // error of the third case instead of the one about not being a module.
  ASSERT_TRUE(scopeDeclare(currentScope(ctx.symbols), arena, "v", v).has_value());
  struct Case {
    std::string_view path;
    std::string message;
  };
  const Case cases[] = {
      {"m.x", "[E233] MODULE 'm' is not yet fully declared"},
      {"v.x", "[E232] 'v' is not a MODULE, cannot access 'x' inside it"},
      {"u.x", "[E230] Undeclared identifier 'u'"},
  };
  std::uint32_t line = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(*resolveModuleMember(ctx, c.path, ++line), nullptr);
    EXPECT_EQ(messages().back(), c.message);
  }
}

TEST_F(Resolution, MissingMember) {
  module();
  // The module itself resolves, so the error names both the module and the member that it lacks.
  EXPECT_EQ(*resolveModuleMember(ctx, "m.zz", 1), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E234] MODULE 'm' has no member 'zz'"}));
}

TEST_F(Resolution, TypeNames) {
  struct Case {
    std::string_view name;
    TypeCode code;
  };
  // Type names are matched without regard to case, so three spellings of integer give the same
  // code.
  const Case cases[] = {{"INTEGER", TypeCode::integer}, {"Integer", TypeCode::integer}, {"integer", TypeCode::integer},
                        {"uinteger", TypeCode::uinteger}, {"Float", TypeCode::float_}, {"nil", TypeCode::nil}};
  for (const auto& c : cases) {
    DeclaredType t = *resolveTypeName(ctx, c.name, 3, false);
    EXPECT_TRUE(t.present) << c.name;
    EXPECT_EQ(t.code, c.code) << c.name;
    EXPECT_EQ(t.line, 3u);
  }
  RecordType* rec = *arena.records.make();
  // The key is lower case because the lookup folds the name that it is given: 'Point' finds
  // 'point'. An entry stored in mixed case would not be found this way.
  currentScope(ctx.symbols).types["point"] = rec;
  DeclaredType p = *resolveTypeName(ctx, "Point", 3, true);
  EXPECT_EQ(p.record, rec);
  EXPECT_EQ(p.code, TypeCode::record);
  EXPECT_TRUE(p.implicit);
  // An unknown word is an unknown type; a variable's name is no type at all.
  EXPECT_EQ(resolveTypeName(ctx, std::string(65, 'a'), 3, false)->code, TypeCode::unknown);
  ASSERT_TRUE(accessVariable(ctx, "v", 1, TypeCode::ubyte).has_value());
  // A name already taken by a variable yields an absent type and an error, while the unknown word
  // above still returns a type whose code is unknown. Callers have to tell these two outcomes
  // apart by 'present'.
  EXPECT_FALSE(resolveTypeName(ctx, "v", 4, false)->present);
  EXPECT_EQ(messages().back(), "[E006] 'v' is a VAR, not a TYPE");
}

TEST_F(Resolution, QualifiedTypeNames) {
  module();
  RecordType* pub = *arena.records.make();
  RecordType* priv = *arena.records.make();
  priv->isPrivate = true;
  // The record types go straight into the module's scope under lower-case keys. Privacy is a
  // property of the record itself and is checked after the key has been found.
  moduleScope->types["t"] = pub;
  moduleScope->types["p"] = priv;
  EXPECT_EQ(resolveTypeName(ctx, "m.T", 1, false)->record, pub);
  EXPECT_FALSE(resolveTypeName(ctx, "m.P", 2, false)->present);
  EXPECT_FALSE(resolveTypeName(ctx, "m.Q", 3, false)->present);
  // Lookup folds the case, but the messages keep the spelling of the source, 'P' and 'Q'.
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E231] 'P' is private and cannot be accessed from here",
                                                  "[E234] MODULE 'm' has no member 'Q'"}));
}

TEST_F(Resolution, ArraysOrFunctions) {
  ASSERT_TRUE(accessVariable(ctx, "s$", 1, std::nullopt).has_value());
  ASSERT_TRUE(accessVariable(ctx, "x", 1, TypeCode::ubyte).has_value());
  // A string counts as something that can be indexed, so s$ is accepted although it is no array.
  // The ubyte x has no parts to select and is refused.
  EXPECT_NE(*lookupArrayOrFunction(ctx, "s$", 2), nullptr);
  EXPECT_EQ(*lookupArrayOrFunction(ctx, "x", 3), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E241] 'x' is neither an array nor a function."}));
}

TEST_F(Resolution, LookupArrayOfAnUndeclaredName) {
  // An unknown name is not silently declared here: the result is null and the message says that an
  // array was expected.
  EXPECT_EQ(*lookupArray(ctx, "a", 4), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E302] Undeclared array \"a\""}));
}

TEST_F(Resolution, AccessVariableGivesAClass) {
  // The first access to an unknown name creates the variable, with its class and its unique label
  // already set. A name that belongs to a function is not reused, and the second call returns
  // null.
  AstNode* v = *accessVariable(ctx, "v", 1, std::nullopt);
  EXPECT_EQ(v->symbol().cls(), SymbolClass::var_);
  EXPECT_FALSE(v->symbol().uniqueLabel.empty());
  AstNode* f = *declareFunction(ctx, "f", 1, SymbolKind::function, TypeCode::ubyte);
  (void)f;
  EXPECT_EQ(*accessVariable(ctx, "f", 2, std::nullopt), nullptr);
  EXPECT_EQ(messages().back(), "[E006] 'f' is a FUNCTION, not a VAR");
}

TEST_F(Resolution, SplitDottedNames) {
  EXPECT_EQ(splitDottedName("a"), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(splitDottedName("m1.m2.T"), (std::vector<std::string_view>{"m1", "m2", "T"}));
  // Empty parts are kept, so the number of parts is the number of dots plus one: 'a..b.' has three
  // dots and gives four parts, two of them empty. Callers can therefore notice doubled or trailing
  // dots.
  EXPECT_EQ(splitDottedName("a..b."), (std::vector<std::string_view>{"a", "", "b", ""}));
}

TEST_F(Resolution, UninitializedString) {
  // The warning is issued directly, so no variable of that name has to exist.
  ASSERT_TRUE(uninitializedStringWarning(sink, 3, {}, "s$").has_value());
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W101] Accessing uninitialized string variable 's$'"}));
}

struct Calls : SemanticFixture {
  // The defaults describe a ubyte passed by value without a default value, so {"a"} is a complete
  // parameter.
  struct Param {
    std::string_view name;
    TypeCode type = TypeCode::ubyte;
    AstNode* defaultValue = nullptr;
    bool byRef = false;
  };
  // Parameters are appended in the order given, which is also the order in which positional
  // arguments are matched. With declaredOnly set, the function is known but has no implementation,
  // and calling it is an error.
  AstNode* function(std::string_view name, std::vector<Param> params, bool declaredOnly = false) {
    AstNode* f = *declareFunction(ctx, name, 1, SymbolKind::function, TypeCode::ubyte);
    f->symbol().declared = true;
    f->symbol().func().declaredOnly = declaredOnly;
    auto& list = f->symbol().func().params->as<ParamListNode>().params;
    for (const Param& p : params) {
      AstNode* s = var(p.name, p.type, SymbolStorage::parameter);
      s->symbol().var().initialValue = p.defaultValue;
      s->symbol().var().byRef = p.byRef;
      list.push_back(s);
    }
    return f;
  }
  // An empty keyword marks a positional argument; any other text names the parameter that is
  // meant.
  AstNode* call(std::vector<std::pair<std::string_view, AstNode*>> items) {
    ArgListNode list;
    for (auto [kw, v] : items) list.args.push_back(*newNode(arena, ArgumentNode{v, "c.bas", kw, 1, false}));
    return *newNode(arena, std::move(list));
  }
  // Reads the names back from the list after a check, which shows the parameter each argument was
  // bound to.
  std::vector<std::string_view> keywords(AstNode* args) {
    std::vector<std::string_view> out;
    for (AstNode* a : args->as<ArgListNode>().args) out.push_back(a->as<ArgumentNode>().keyword);
    return out;
  }
  // The callee is passed as a resolved symbol. The test for undeclared names calls the function
  // directly instead, with null in its place.
  Status check(AstNode* f, AstNode* args, std::uint32_t line = 5) {
    return checkCallArguments(ctx, line, f->symbol().name, args, "c.bas", f);
  }
};

TEST_F(Calls, BindingByPositionAndName) {
  AstNode* f = function("f", {{"a"}, {"b"}});
  AstNode* byPos = call({{"", num(1)}, {"", num(2)}});
  ASSERT_TRUE(check(f, byPos).has_value());
  // Binding writes the parameter names into arguments that had none, so later code can treat
  // positional and named arguments alike.
  EXPECT_EQ(keywords(byPos), (std::vector<std::string_view>{"a", "b"}));
  // Named arguments may come in a different order from the parameters; b before a is accepted
  // without a message.
  AstNode* byName = call({{"b", num(1)}, {"a", num(2)}});
  ASSERT_TRUE(check(f, byName).has_value());
  EXPECT_TRUE(messages().empty());
}

TEST_F(Calls, BindingErrors) {
  AstNode* f = function("f", {{"a"}, {"b"}});
  AstNode* one = function("one", {{"a"}});
  struct Case {
    AstNode* callee;
    AstNode* args;
    std::string message;
  };
  // Each call has one fault: a position after a keyword, a keyword that no parameter has, too few
  // arguments for two parameters and for one, and one argument too many. The two count messages
  // also check the singular and the plural.
  const Case cases[] = {
      {f, call({{"b", num(1)}, {"", num(2)}}), "[E304] Positional argument cannot go after keyword argument 'b'"},
      {f, call({{"c", num(1)}}), "[E303] Unexpected argument 'c'"},
      {f, call({{"", num(1)}}), "[E306] Function 'f' takes 2 parameters, not 1"},
      {one, call({}), "[E306] Function 'one' takes 1 parameter, not 0"},
      {f, call({{"", num(1)}, {"", num(2)}, {"", num(3)}}), "[E305] Too many arguments for Function 'f'"},
  };
  std::uint32_t line = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(check(c.callee, c.args, ++line).has_value());
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), c.message);
    // The file is the one passed for the call, so the user is sent to the call and not to the
    // declaration.
    EXPECT_EQ(sink.diagnostics().back().file, "c.bas");
  }
  // One error per call: a bad keyword, for example, must not bring a second message about the
  // wrong number of arguments.
  EXPECT_EQ(sink.diagnostics().size(), std::size(cases));
}

TEST_F(Calls, DefaultsAreAppended) {
  AstNode* five = num(5);
  AstNode* f = function("f", {{"a"}, {"b", TypeCode::ubyte, five}});
  AstNode* args = call({{"", num(1)}});
  ASSERT_TRUE(check(f, args).has_value());
  ASSERT_EQ(args->as<ArgListNode>().args.size(), 2u);
  const auto& added = args->as<ArgListNode>().args[1]->as<ArgumentNode>();
  // The appended argument refers to the default node of the parameter itself, not to a copy. All
  // calls that leave b out thus share that node, and changing it through one call would change it
  // for the others.
  EXPECT_EQ(added.value, five);
  EXPECT_EQ(added.keyword, "b");
  EXPECT_TRUE(messages().empty());
}

TEST_F(Calls, ArgumentsAreConvertedToParameterTypes) {
  AstNode* f = function("f", {{"a", TypeCode::long_}});
  AstNode* v = var("v", TypeCode::ubyte);
  AstNode* args = call({{"", v}});
  ASSERT_TRUE(check(f, args).has_value());
  const auto& arg = args->as<ArgListNode>().args[0]->as<ArgumentNode>();
  // A ubyte is passed where a long is expected, so the argument's value is replaced by a cast
  // around the variable. The node v itself keeps its type.
  EXPECT_EQ(arg.value->kind(), NodeKind::typecast);
  EXPECT_EQ(nodeType(arg.value), TypeCode::long_);
}

TEST_F(Calls, ByReferenceArguments) {
  AstNode* f = function("f", {{"a", TypeCode::ubyte, nullptr, true}});
  AstNode* g = function("g", {});
  AstNode* x = var("x", TypeCode::ubyte);
  AstNode* sum = *newNode(arena, BinaryNode{x, num(1), 1, BinaryOp::PLUS, TypeCode::ubyte});
  // A sum has no address that the callee could write to, and neither has a function name. The two
  // cases give different errors, because the second one is at least a name.
  ASSERT_TRUE(check(f, call({{"", sum}}), 1).has_value());
  ASSERT_TRUE(check(f, call({{"", g}}), 2).has_value());
  AstNode* good = call({{"", x}});
  ASSERT_TRUE(check(f, good, 3).has_value());
  // The by-reference mark of the parameter is copied to the argument, so that the argument alone
  // tells how it has to be passed.
  EXPECT_TRUE(good->as<ArgListNode>().args[0]->as<ArgumentNode>().byRef);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E308] Expected a variable name, not an expression (parameter By Reference)",
                                                  "[E309] Expected a variable or array name (parameter By Reference)"}));
}

TEST_F(Calls, ArrayForAScalar) {
  AstNode* f = function("f", {{"a"}});
  AstNode* arr = array("arr", TypeCode::ubyte, {{0, 3}});
  ASSERT_TRUE(check(f, call({{"", arr}})).has_value());
  // The message names the parameter 'a' and not the array 'arr' that was passed for it.
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E307] Invalid argument 'a'"}));
}

TEST_F(Calls, DeclaredButNeverDefined) {
  ctx.currentFile = "decl.bas";
  AstNode* f = function("f", {{"a"}}, true);
  ASSERT_TRUE(check(f, call({{"", num(1)}})).has_value());
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E310] function 'f' declared but not implemented"}));
  // The two file names differ on purpose: this error belongs to the declaration in decl.bas, while
  // the binding errors belong to the file of the call, c.bas.
  EXPECT_EQ(sink.diagnostics()[0].file, "decl.bas");
}

TEST_F(Calls, UndeclaredNames) {
  // A mere reference enters the name in the table without saying what it is. Such an entry must
  // not count as a declaration.
  AstNode* ref = *getOrDeclareVariable(ctx, "nowhere", 3, std::nullopt, SymbolKind::unknown, true);
  (void)ref;
  EXPECT_FALSE(*undeclaredError(sink, ctx.symbols, 3, {}, "nowhere", "label"));
  ASSERT_NE(*declareLabelName(ctx, "later", 9), nullptr);
  // True means that the name is declared and nothing was reported; false means that the error has
  // been issued.
  EXPECT_TRUE(*undeclaredError(sink, ctx.symbols, 3, {}, "later", "label"));
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E302] Undeclared label \"nowhere\""}));
  // A pending call whose callee was never defined.
  ASSERT_TRUE(checkCallArguments(ctx, 4, "ghost", call({}), {}, nullptr).has_value());
  // With no callee given, the function is looked up by name, and the failure is reported for that
  // name alone, without a further message about the arguments.
  EXPECT_EQ(messages().back(), "[E302] Undeclared function \"ghost\"");
}

TEST_F(Calls, ArrayParametersPassComputedIndexing) {
  AstNode* f = *declareFunction(ctx, "f", 1, SymbolKind::sub, std::nullopt);
  AstNode* p = array("p", TypeCode::ubyte, {{0, 3}}, SymbolStorage::parameter);
  // The flag says that the callee indexes p with computed values. Those accesses reach the
  // elements of whatever array is passed, so matching has to carry the flag over to a.
  p->symbol().array().computedIndexes = true;
  f->symbol().func().params->as<ParamListNode>().params.push_back(p);
  AstNode* a = array("a", TypeCode::ubyte, {{0, 3}});
  matchCallArguments(f, call({{"", a}}));
  EXPECT_TRUE(a->symbol().array().computedIndexes);
}

TEST_F(Calls, GlobalSymbolsOfAKind) {
  AstNode* g = *accessVariable(ctx, "g", 1, TypeCode::ubyte);
  ASSERT_TRUE(pushScope(ctx.symbols, arena, "s").has_value());
  AstNode* local = *accessVariable(ctx, "l", 1, TypeCode::ubyte);
  (void)local;
  leaveScope(ctx.symbols);
  auto m = pushScope(ctx.symbols, arena, "m");
  (*m)->isModule = true;
  AstNode* inModule = *accessVariable(ctx, "mv", 1, TypeCode::ubyte);
  leaveScope(ctx.symbols);
  auto vars = collectGlobalSymbolsOfKind(ctx.symbols, SymbolKind::var);
  // Variables of a module count as global, those of an ordinary scope such as 's' do not. The
  // isModule flag on the scope makes the difference.
  EXPECT_EQ(*vars, (std::vector<AstNode*>{g, inModule}));
}

TEST(CallMessages, Texts) {
  EXPECT_EQ(notImplementedMessage("sub", "s"), "sub 's' declared but not implemented");
  EXPECT_EQ(invalidArgumentMessage("a"), "Invalid argument 'a'");
  // The first number is what the function takes and the second is what the call gave. The plural
  // follows the first one, so 1 gives 'parameter'.
  EXPECT_EQ(parameterCountMessage("f", 2, 1), "Function 'f' takes 2 parameters, not 1");
  EXPECT_EQ(parameterCountMessage("f", 1, 0), "Function 'f' takes 1 parameter, not 0");
  EXPECT_EQ(tooManyArgumentsMessage("f"), "Too many arguments for Function 'f'");
}

}  // namespace
}  // namespace mvn

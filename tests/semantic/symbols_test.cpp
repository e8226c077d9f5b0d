/*
 * Exercises the symbol table: spelling rules for lookup, nested scopes and their namespaces, and
 * the ways a symbol gets from a local scope into the global one. The fixture starts every test
 * with a fresh arena and a table that holds just the global scope. declare() imitates a
 * declaration by making a node, giving it a class and a label and entering it in a scope. Scopes
 * form a stack for lookup, but remain reachable by namespace after they have been left, and
 * several tests rely on that.
 */
#include <gtest/gtest.h>

#include "semantic/semantic.h"

namespace mvn {
namespace {

struct Symbols : ::testing::Test {
  Arena arena;
  SymbolTable table;
  void SetUp() override { ASSERT_TRUE(initSymbolTable(table, arena).has_value()); }

  // The label is built from the namespace that is current at the time of the call, even when
  // another scope is passed in. The case flag and the label are set before scopeDeclare, so the
  // scope receives a finished symbol.
  AstNode* declare(std::string_view name, bool caseInsensitive = false, Scope* scope = nullptr) {
    auto n = newSymbolNode(arena, name, 1, {});
    EXPECT_TRUE(n.has_value());
    (*n)->symbol().caseInsensitive = caseInsensitive;
    (*n)->symbol().setClass(SymbolClass::var_);
    auto label = assemblyLabelFor(table, arena, name);
    (*n)->symbol().label = *label;
    EXPECT_TRUE(scopeDeclare(scope ? *scope : currentScope(table), arena, name, *n).has_value());
    return *n;
  }
};

TEST_F(Symbols, SigilIsDroppedOnce) {
  AstNode* a = declare("a");
  EXPECT_EQ(lookupSymbol(table, "a$"), a);
  EXPECT_EQ(lookupSymbol(table, "a%"), a);
  EXPECT_EQ(lookupSymbol(table, "a&"), a);
  // Lookup takes off one sigil and no more: 'a$$' becomes 'a$', which does not exist yet. Once
  // 'a$' is declared below, the same lookup finds that symbol and not 'a'.
  EXPECT_EQ(lookupSymbol(table, "a$$"), nullptr);
  AstNode* a2 = declare("a$");
  EXPECT_EQ(lookupSymbol(table, "a$$"), a2);
  // The exclamation mark is no sigil here, so the name stays whole.
  EXPECT_EQ(stripSigil("x!"), "x!");
  EXPECT_EQ(sigilType("n$"), TypeCode::string);
  EXPECT_EQ(sigilType("n%"), TypeCode::integer);
  EXPECT_EQ(sigilType("n&"), TypeCode::long_);
  EXPECT_EQ(sigilType("n"), std::nullopt);
}

TEST_F(Symbols, CaseInsensitiveLookup) {
  AstNode* ci = declare("Total", true);
  AstNode* cs = declare("Count", false);
  struct Case {
    std::string_view name;
    AstNode* expected;
  };
  // Ignoring case is a property of the single symbol, not of the table: Total is found in all
  // three spellings, Count in its own alone.
  const Case cases[] = {
      {"Total", ci}, {"TOTAL", ci}, {"total", ci}, {"Count", cs}, {"COUNT", nullptr}, {"count", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(lookupSymbol(table, c.name), c.expected) << c.name;
}

TEST_F(Symbols, LongNamesAreFoundOnlyByExactSpelling) {
  // Case is folded for names of up to 256 characters. At 257 the flag has no effect and the exact
  // spelling is needed, so the test takes one name on each side of the limit.
  std::string longName(257, 'A');
  AstNode* n = declare(longName, true);
  EXPECT_EQ(lookupSymbol(table, longName), n);
  EXPECT_EQ(lookupSymbol(table, std::string(257, 'a')), nullptr);
  std::string limit(256, 'B');
  AstNode* m = declare(limit, true);
  EXPECT_EQ(lookupSymbol(table, std::string(256, 'b')), m);
}

TEST_F(Symbols, InnerScopeShadowsUntilClosed) {
  AstNode* outer = declare("x");
  auto f = pushScope(table, arena, "f");
  ASSERT_TRUE(f.has_value());
  AstNode* inner = declare("x");
  EXPECT_EQ(lookupSymbol(table, "x"), inner);
  // The third argument restricts or redirects the search to a given scope, here the global one,
  // and so gets past the inner x that hides it.
  EXPECT_EQ(lookupSymbol(table, "x", table.scopes.front()), outer);
  EXPECT_EQ(inner->symbol().label, "_f.x");
  leaveScope(table);
  EXPECT_EQ(lookupSymbol(table, "x"), outer);
  EXPECT_TRUE(table.currentNamespace.empty());
  leaveScope(table);  // the global scope stays
  EXPECT_EQ(table.scopes.size(), 1u);
}

TEST_F(Symbols, NamespacesNestAndAreRegistered) {
  auto m = pushScope(table, arena, "m");
  (*m)->isModule = true;
  auto f = pushScope(table, arena, "f");
  // A namespace is the parent's namespace, a dot and the scope's own name, and the labels of
  // symbols are built on top of it.
  EXPECT_EQ(table.currentNamespace, "_m.f");
  EXPECT_EQ((*f)->parentNs, "_m");
  EXPECT_EQ((*f)->parent, *m);
  AstNode* x = declare("x");
  EXPECT_EQ(x->symbol().label, "_m.f.x");
  leaveScope(table);
  EXPECT_EQ(table.currentNamespace, "_m");
  leaveScope(table);
  EXPECT_EQ(table.currentNamespace, "");
  // Leaving a scope takes it off the stack but does not destroy it. It can still be found under
  // its namespace, and its symbols can still be looked up.
  EXPECT_EQ(table.scopesByNamespace.at("_m.f"), *f);
  EXPECT_EQ(table.scopesByNamespace.at("_m"), *m);
  EXPECT_EQ(scopeLookup(**f, "x"), x);
}

TEST_F(Symbols, CollectKeepsDeclarationOrderAndUsedOrKept) {
  AstNode* a = declare("a");
  AstNode* b = declare("b");
  AstNode* c = declare("c");
  a->symbol().used = true;
  c->symbol().kept = true;
  AstNode* b2 = declare("b");  // declared again: listed once, in first place
  auto all = collectScopeSymbols(currentScope(table), false);
  ASSERT_TRUE(all.has_value());
  // The second b takes the place of the first in the list instead of being added at the end, and
  // the older node no longer appears.
  EXPECT_EQ(*all, (std::vector<AstNode*>{a, b2, c}));
  auto used = collectScopeSymbols(currentScope(table), true);
  // Either flag is enough: a is used, c is marked as kept, and b2 has neither and drops out.
  EXPECT_EQ(*used, (std::vector<AstNode*>{a, c}));
  (void)b;
}

TEST_F(Symbols, MovingToGlobalScope) {
  ASSERT_TRUE(pushScope(table, arena, "f").has_value());
  AstNode* v = declare("v", true);
  v->symbol().storage = SymbolStorage::local;
  // A frame offset means something just for a local variable. After the move offsetSet has to be
  // false, or the old 4 could still be taken for valid.
  v->symbol().var().offset = 4;
  v->symbol().var().offsetSet = true;
  auto lab = newSymbolNode(arena, "here", 1, {});
  (*lab)->symbol().setClass(SymbolClass::label);
  (*lab)->symbol().label = ".LABEL._here";
  ASSERT_TRUE(scopeDeclare(currentScope(table), arena, "here", *lab).has_value());

  ASSERT_TRUE(moveSymbolToGlobalScope(table, arena, "v").has_value());
  ASSERT_TRUE(moveSymbolToGlobalScope(table, arena, "here").has_value());
  // A name that is not in the current scope is no error; the call succeeds and changes nothing.
  ASSERT_TRUE(moveSymbolToGlobalScope(table, arena, "absent").has_value());
  EXPECT_EQ(v->symbol().label, "_v");
  EXPECT_EQ(v->symbol().storage, SymbolStorage::global);
  EXPECT_FALSE(v->symbol().var().offsetSet);
  // The variable's label was rebuilt from '_f.v' to '_v', but a jump label keeps its text, which
  // does not depend on the scope.
  EXPECT_EQ((*lab)->symbol().label, ".LABEL._here");
  EXPECT_EQ(scopeLookup(currentScope(table), "v"), nullptr);
  // A symbol that ignores case can also be found under other spellings, so these have to leave the
  // local scope and arrive in the global one together with the exact name.
  EXPECT_EQ(scopeLookup(currentScope(table), "V"), nullptr);
  EXPECT_EQ(scopeLookup(*table.scopes.front(), "V"), v);
  auto left = collectScopeSymbols(currentScope(table), false);
  EXPECT_TRUE(left->empty());
}

TEST_F(Symbols, PromotionKeepsTheLocalEntry) {
  ASSERT_TRUE(pushScope(table, arena, "f").has_value());
  AstNode* v = declare("v");
  v->symbol().storage = SymbolStorage::local;
  ASSERT_TRUE(promoteToGlobalStorage(table, arena, "v").has_value());
  EXPECT_EQ(v->symbol().storage, SymbolStorage::global);
  EXPECT_EQ(scopeLookup(currentScope(table), "v"), v);
  // Promotion changes the storage but leaves the symbol visible in its own scope. The global scope
  // gets it under the full label '_f.v' and not as 'v', so it cannot collide with a global
  // variable of that name.
  EXPECT_EQ(scopeLookup(*table.scopes.front(), "_f.v"), v);
}

TEST_F(Symbols, KindOfASymbolFollowsItsClass) {
  auto n = newSymbolNode(arena, "s", 1, {});
  Symbol& s = (*n)->symbol();
  EXPECT_EQ(symbolKindOf(s), SymbolKind::unknown);
  const std::pair<SymbolClass, SymbolKind> cases[] = {
      {SymbolClass::var_, SymbolKind::var},     {SymbolClass::const_, SymbolKind::const_},
      {SymbolClass::label, SymbolKind::label},  {SymbolClass::array, SymbolKind::array},
      {SymbolClass::module, SymbolKind::module},
  };
  for (auto [cls, kind] : cases) {
    s.setClass(cls);
    EXPECT_EQ(symbolKindOf(s), kind);
  }
  // For functions the class is not enough: whether it is a sub or a function is stored in the
  // function data, so the class must be set before the kind.
  s.setClass(SymbolClass::func);
  s.func().kind = SymbolKind::sub;
  EXPECT_EQ(symbolKindOf(s), SymbolKind::sub);
}

// The prefix is the same underscore that a variable gets when it is moved to the global scope.
TEST_F(Symbols, GlobalLabelName) { EXPECT_EQ(*globalLabelName(arena, "score"), "_score"); }

}  // namespace
}  // namespace mvn

/*
 * Checks the stack frame layout: which locals get a slot, in what order, and how large the frame
 * becomes. Each layout test declares hand-made symbols in the scope pushed by SetUp, runs
 * layoutLocals and then reads the offsets it stored in the symbols. Running it again on the same
 * scope lays the frame out afresh, which lets a test compare two settings.
 */
#include "fixture.h"

namespace mvn {
namespace {

struct Frames : SemanticFixture {
  Scope* scope = nullptr;
  void SetUp() override {
    // The base SetUp initialises ctx, and pushing a scope needs its symbol table, so the order
    // matters.
    SemanticFixture::SetUp();
    scope = *pushScope(ctx.symbols, arena, "f");
  }
  // Marked as used by default, because at level 2 an unused local gets no slot.
  AstNode* local(std::string_view name, TypeCode type, bool used = true) {
    AstNode* n = var(name, type, SymbolStorage::local);
    n->symbol().used = used;
    EXPECT_TRUE(scopeDeclare(*scope, arena, name, n).has_value());
    return n;
  }
  AstNode* localArray(std::string_view name) {
    AstNode* n = array(name, TypeCode::ubyte, {{0, 9}}, SymbolStorage::local);
    n->symbol().used = true;
    EXPECT_TRUE(scopeDeclare(*scope, arena, name, n).has_value());
    return n;
  }
  // Arrays and variables keep their offset in different records. An offset marks the far end of a
  // slot and so is at least 1, which leaves 0 free to mean that none was set.
  std::uint64_t offset(AstNode* n) {
    Symbol& s = n->symbol();
    if (s.cls() == SymbolClass::array) return s.array().offsetSet ? s.array().offset : 0;
    return s.var().offsetSet ? s.var().offset : 0;
  }
};

TEST_F(Frames, SmallestSlotFirst) {
  AstNode* a = local("a", TypeCode::float_);
  AstNode* b = local("b", TypeCode::byte);
  AstNode* c = local("c", TypeCode::integer);
  // Slots of 1, 2 and 5 bytes are stacked in that order, and each offset includes the slot itself:
  // 1, then 1 + 2 = 3, then 3 + 5 = 8.
  EXPECT_EQ(*layoutLocals(*scope, 2, false), 8u);
  EXPECT_EQ(offset(b), 1u);
  EXPECT_EQ(offset(c), 3u);
  EXPECT_EQ(offset(a), 8u);
}

TEST_F(Frames, EqualSizesKeepDeclarationOrder) {
  AstNode* x = local("x", TypeCode::integer);
  AstNode* y = local("y", TypeCode::integer);
  EXPECT_EQ(*layoutLocals(*scope, 2, false), 4u);
  EXPECT_EQ(offset(x), 2u);
  EXPECT_EQ(offset(y), 4u);
}

TEST_F(Frames, ArrayDescriptorsWithAndWithoutBounds) {
  AstNode* arr = localArray("arr");
  AstNode* l = local("l", TypeCode::long_);
  EXPECT_EQ(*layoutLocals(*scope, 2, false), 10u);
  EXPECT_EQ(offset(l), 4u);
  EXPECT_EQ(offset(arr), 10u);
  // The last argument widens the array descriptor from 6 to 8 bytes, so the frame grows from 4 + 6
  // to 4 + 8.
  EXPECT_EQ(*layoutLocals(*scope, 2, true), 12u);
  EXPECT_EQ(offset(arr), 12u);
}

// The lower-bound table that computed indexes need is reached through the
// 8-byte descriptor; a 6-byte slot would let it overwrite the next local.
TEST_F(Frames, LowerBoundTableGetsTheWideSlot) {
  AstNode* arr = array("arr", TypeCode::ubyte, {{1, 3}}, SymbolStorage::local);
  arr->symbol().used = true;
  ASSERT_TRUE(scopeDeclare(*scope, arena, "arr", arr).has_value());
  local("l", TypeCode::long_);
  EXPECT_EQ(*layoutLocals(*scope, 2, false), 10u);  // constant indexes only: no table
  // Nothing else changes between the two layouts, so the two extra bytes come from this flag
  // alone.
  arr->symbol().array().computedIndexes = true;
  EXPECT_EQ(*layoutLocals(*scope, 2, false), 12u);
  EXPECT_EQ(offset(arr), 12u);
}

TEST_F(Frames, ParametersGlobalsAndConstantsTakeNoSpace) {
  AstNode* p = var("p", TypeCode::integer, SymbolStorage::parameter);
  ASSERT_TRUE(scopeDeclare(*scope, arena, "p", p).has_value());
  AstNode* k = sym("k", SymbolClass::const_, TypeCode::ubyte, SymbolStorage::local);
  ASSERT_TRUE(scopeDeclare(*scope, arena, "k", k).has_value());
  AstNode* sub = sym("s", SymbolClass::func, TypeCode::unknown, SymbolStorage::local);
  sub->symbol().type.present = false;
  sub->symbol().func().kind = SymbolKind::sub;
  ASSERT_TRUE(scopeDeclare(*scope, arena, "s", sub).has_value());
  EXPECT_EQ(*layoutLocals(*scope, 2, false), 0u);
  // The zero size alone would not show that the parameter was skipped; its offset must stay unset
  // too.
  EXPECT_FALSE(p->symbol().var().offsetSet);
}

TEST_F(Frames, UnusedLocalsTakeSpaceOnlyBelowLevelTwo) {
  AstNode* unused = local("u", TypeCode::integer, false);
  AstNode* kept = local("k", TypeCode::integer, false);
  kept->symbol().kept = true;
  EXPECT_EQ(*layoutLocals(*scope, 2, false), 2u);
  EXPECT_FALSE(unused->symbol().var().offsetSet);
  EXPECT_EQ(offset(kept), 2u);
  // Below level 2 both locals get a slot in declaration order, so the offset of k moves from 2 to
  // 4.
  EXPECT_EQ(*layoutLocals(*scope, 1, false), 4u);
  EXPECT_EQ(offset(unused), 2u);
  EXPECT_EQ(offset(kept), 4u);
}

TEST_F(Frames, UnusedWarning) {
  ASSERT_TRUE(unusedSymbolWarning(sink, 4, "f.bas", "Parameter", "p").has_value());
  // The text holds the given kind and name, but neither the line nor the file.
  EXPECT_EQ(messages(), (std::vector<std::string>{"[W150] Parameter 'p' is never used"}));
}

}  // namespace
}  // namespace mvn

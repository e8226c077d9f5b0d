#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/asm_expr.h"
#include "common/shared_text.h"

namespace mvn {
namespace {

using Items = std::vector<RpnItem>;

RpnItem V(std::int64_t v) { return RpnItem{RpnTag::value, v, AsmOperator::add}; }
RpnItem L(std::string name) { return RpnItem{RpnTag::label, 0, AsmOperator::add, name}; }
RpnItem Op(AsmOperator op) { return RpnItem{RpnTag::op, 0, op}; }

std::vector<Items> unpack(const RpnLists& lists) {
  std::vector<Items> out;
  for (auto list : lists) out.emplace_back(list.begin(), list.end());
  return out;
}

// Every shape a fix-up's operands take: none, empty lists between full ones,
// one long list, many short ones. Each goes in, is copied, moved and grown,
// and must come out as it went in.
TEST(RpnLists, KeepEveryListThroughCopiesMovesAndAppends) {
  const std::vector<std::vector<Items>> cases = {
      {},
      {{}},
      {{V(5)}},
      {{L(".core.__PRINT_AT_LONG_NAME")}, {}, {V(-1), L(".a"), Op(AsmOperator::sub)}},
      {{V(1), V(2), Op(AsmOperator::add), V(3), Op(AsmOperator::mul), L(".x"), Op(AsmOperator::shl)}},
      {{V(1)}, {V(2)}, {V(3)}, {V(4)}, {V(5)}, {V(6)}, {V(7)}, {V(8)}, {V(9)}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const RpnLists made(cases[c]);
    EXPECT_EQ(made.size(), cases[c].size()) << c;
    EXPECT_EQ(made.empty(), cases[c].empty()) << c;
    EXPECT_EQ(unpack(made), cases[c]) << c;

    RpnLists copy(made);
    EXPECT_EQ(copy, made) << c;
    RpnLists moved(std::move(copy));
    EXPECT_EQ(unpack(moved), cases[c]) << c;
    EXPECT_TRUE(copy.empty()) << c;  // NOLINT: a moved-from list is empty

    RpnLists assigned;
    assigned = made;
    assigned = assigned;  // NOLINT: assigning a list to itself keeps it
    EXPECT_EQ(unpack(assigned), cases[c]) << c;

    RpnLists grown;
    for (const Items& list : cases[c]) grown.push_back(list);
    EXPECT_EQ(grown, made) << c;
    grown.push_back(Items{L(".more")});
    EXPECT_EQ(grown.size(), cases[c].size() + 1) << c;
    EXPECT_EQ(grown[grown.size() - 1][0].label, ".more") << c;
    EXPECT_FALSE(grown == made) << c;
    EXPECT_EQ(unpack(made), cases[c]) << c;  // the source is untouched
  }
}

TEST(SharedText, CopiesShareOneTextAndThePoolHandsOutOne) {
  SharedText a(std::string(40, 'x'));
  SharedText b = a;
  EXPECT_EQ(a.view().data(), b.view().data());
  EXPECT_EQ(b, std::string(40, 'x'));
  SharedText c("short");
  c = b;
  EXPECT_EQ(c.view().data(), a.view().data());
  a = SharedText();
  EXPECT_EQ(b.size(), 40u);  // the others keep the text
  EXPECT_TRUE(SharedText("").empty());
  EXPECT_TRUE(SharedText("a") < SharedText("b"));

  SharedTextPool pool;
  SharedText first = pool.intern(".core.__PRINT");
  SharedText second = pool.intern(std::string(".core.") + "__PRINT");
  EXPECT_EQ(first.view().data(), second.view().data());
  EXPECT_NE(pool.intern(".core.__PRINT2").view().data(), first.view().data());
  EXPECT_TRUE(pool.intern("").empty());
}

}  // namespace
}  // namespace mvn

// Relocation lists and label resolution across the units of one link.
#include <limits>

#include "link_fixture.h"

namespace mvn {
namespace {

using namespace test;
using O = AsmOperator;

// The value that overflowing 64-bit sums and products are expected to wrap to in the cases below.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// One expression in postfix order with its expected outcome: {V(5), V(3), Op(O::sub)} means 5 - 3
// and gives 2.
struct EvalCase {
  const char* what;
  Items items;
  // Empty when the expression has no value; in the cases below that goes together with a message.
  std::optional<std::int64_t> value;
  const char* message;  // the one error reported, or nullptr
};

class EvalRpnTest : public ::testing::TestWithParam<EvalCase> {};

TEST_P(EvalRpnTest, ValueAndMessage) {
  const EvalCase& c = GetParam();
  DiagnosticSink sink;
  // The cases need no labels of their own, so one empty unit is merged just to obtain a context to
  // evaluate in.
  AsmObject empty = objectWith({});
  auto contexts = mergeObjects(sink, std::span<const AsmObject>(&empty, 1));
  ASSERT_TRUE(contexts.has_value());
  // The result has two layers: the outer one tells whether evaluation could run, the inner
  // optional whether the expression has a value. A faulty expression keeps the outer layer good
  // and is reported in the sink at the line given here, 7.
  auto v = evalRpn((*contexts)[0], c.items, 7);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, c.value);
  if (c.message) {
    // The whole list is compared, so a second message fails the case. That is what
    // division_by_zero_stops_at_once relies on: going on to its add would report missing operands
    // as well.
    EXPECT_EQ(lines(sink), std::vector<std::string>{std::string("t.asm:7: error: ") + c.message});
  } else {
    EXPECT_TRUE(sink.diagnostics().empty()) << ::testing::PrintToString(lines(sink));
  }
}

// Division rounds down and modulo takes the divisor's sign: -7 / 2 is -4 with rest -7 + 8 = 1, and
// 7 mod -2 is 7 - 8 = -1. The most negative value over -1 overflows in C++, so the 0 expected
// there needs a case of its own. Powers wrap at 64 bits, so 2^64 is 0; the huge exponent cannot be
// worked off one multiplication at a time. A shift by 70 acts as 63, a negative one as 0. The
// bitwise case runs 0x0F & 0x3C = 0x0C, | 0x100 = 0x10C, ^ 0x101 = 0x0D.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvalRpnTest,
    ::testing::Values(
        EvalCase{"left_operand_first", {V(5), V(3), Op(O::sub)}, 2, nullptr},
        EvalCase{"lone_operator", {Op(O::add)}, std::nullopt, "Malformed RPN expression (operator with < 2 operands)"},
        EvalCase{"one_operand", {V(1), Op(O::add)}, std::nullopt,
                 "Malformed RPN expression (operator with < 2 operands)"},
        EvalCase{"two_values_left", {V(1), V(2)}, std::nullopt, "Malformed RPN expression"},
        EvalCase{"empty_list", {}, std::nullopt, "Malformed RPN expression"},
        EvalCase{"floor_division", {V(-7), V(2), Op(O::div)}, -4, nullptr},
        EvalCase{"floor_modulo", {V(-7), V(2), Op(O::mod)}, 1, nullptr},
        EvalCase{"modulo_follows_divisor", {V(7), V(-2), Op(O::mod)}, -1, nullptr},
        EvalCase{"most_negative_over_minus_one", {V(kMin), V(-1), Op(O::div)}, 0, nullptr},
        EvalCase{"modulo_minus_one", {V(kMin), V(-1), Op(O::mod)}, 0, nullptr},
        EvalCase{"division_by_zero", {V(1), V(0), Op(O::div)}, std::nullopt, "Division by 0"},
        EvalCase{"modulo_by_zero", {V(1), V(0), Op(O::mod)}, std::nullopt, "Division by 0"},
        EvalCase{"division_by_zero_stops_at_once", {V(1), V(0), Op(O::div), Op(O::add)}, std::nullopt, "Division by 0"},
        EvalCase{"power_zero", {V(2), V(0), Op(O::pow)}, 1, nullptr},
        EvalCase{"power_negative", {V(2), V(-3), Op(O::pow)}, 1, nullptr},
        EvalCase{"power_wraps", {V(2), V(64), Op(O::pow)}, 0, nullptr},
        EvalCase{"power_huge_exponent", {V(3), V(std::numeric_limits<std::int64_t>::max()), Op(O::pow)},
                 -6148914691236517205, nullptr},
        EvalCase{"power_plain", {V(-3), V(3), Op(O::pow)}, -27, nullptr},
        EvalCase{"shift_clamped_to_63", {V(1), V(70), Op(O::shl)}, kMin, nullptr},
        EvalCase{"negative_shift_is_zero", {V(8), V(-1), Op(O::shr)}, 8, nullptr},
        EvalCase{"shift_right_keeps_sign", {V(-16), V(2), Op(O::shr)}, -4, nullptr},
        EvalCase{"add_wraps", {V(std::numeric_limits<std::int64_t>::max()), V(1), Op(O::add)}, kMin, nullptr},
        EvalCase{"multiply_wraps", {V(kMin), V(-1), Op(O::mul)}, kMin, nullptr},
        EvalCase{"bitwise", {V(0x0F), V(0x3C), Op(O::band), V(0x100), Op(O::bor), V(0x101), Op(O::bxor)}, 0x0D,
                 nullptr},
        EvalCase{"unit_origin_marker", {Org(), V(1), Op(O::add)}, std::nullopt,
                 "Internal error: unsubstituted $ORG marker reached the linker's evaluator"},
        EvalCase{"undefined_label", {L(".nowhere"), V(1), Op(O::add)}, std::nullopt, "Undefined label '.nowhere'"}),
    [](const auto& info) { return std::string(info.param.what); });

// Units are given as (labels, page) and merged; `contexts[i]` resolves in unit i.
struct Link {
  explicit Link(std::vector<AsmObject> objects) : units(std::move(objects)) {
    // Merging already evaluates the labels, which is why the tests below can read errors from the
    // sink before they call resolve.
    auto merged = mergeObjects(sink, units);
    // gtest does not allow a fatal assertion in a constructor, so a failed merge is recorded here
    // and leaves `contexts` empty.
    EXPECT_TRUE(merged.has_value());
    if (merged) contexts = std::move(*merged);
  }
  // Flattens both layers of the result: a failed call records a test failure, while a label
  // without a value simply gives nullopt. `line` is where a name that no unit defines gets
  // reported.
  std::optional<std::int64_t> resolve(std::size_t unit, std::string_view name, std::uint32_t line = 99) {
    auto v = resolveLabel(contexts[unit], name, line);
    EXPECT_TRUE(v.has_value());
    return v ? *v : std::nullopt;
  }
  DiagnosticSink sink;
  std::vector<AsmObject> units;
  std::vector<LinkContext> contexts;
};

TEST(ResolveLabelTest, CircularDefinitionReportedOnceNamingTheFirstAtTheSecondsLine) {
  Link link({objectWith({label("A", Items{L(".B"), V(1), Op(O::add)}, 10),
                         label("B", Items{L(".A"), V(1), Op(O::add)}, 20)})});
  EXPECT_EQ(lines(link.sink), std::vector<std::string>{"t.asm:20: error: Circular label definition involving '.A'"});
  EXPECT_EQ(link.resolve(0, ".A"), std::nullopt);
  EXPECT_EQ(link.resolve(0, ".B"), std::nullopt);
  // The two lookups above added nothing: labels found to be circular stay without a value and are
  // not reported again.
  EXPECT_EQ(link.sink.diagnostics().size(), 1u);
}

TEST(ResolveLabelTest, SelfReferenceIsCircular) {
  Link link({objectWith({label("S", Items{L(".S")}, 4)})});
  EXPECT_EQ(lines(link.sink), std::vector<std::string>{"t.asm:4: error: Circular label definition involving '.S'"});
}

TEST(ResolveLabelTest, UndefinedNamesAreReportedWhereTheyAreMet) {
  // A name no unit defines is reported at the reference; one the unit lists
  // without a value at its own line, once, during the merge.
  Link link({objectWith({label("declared", std::nullopt, 3)})});
  EXPECT_EQ(lines(link.sink), std::vector<std::string>{"t.asm:3: error: Undefined label '.declared'"});
  EXPECT_EQ(link.resolve(0, ".declared", 50), std::nullopt);
  EXPECT_EQ(link.resolve(0, ".nowhere", 42), std::nullopt);
  EXPECT_EQ(lines(link.sink), (std::vector<std::string>{"t.asm:3: error: Undefined label '.declared'",
                                                        "t.asm:42: error: Undefined label '.nowhere'"}));
}

TEST(ResolveLabelTest, LabelsDependingOnAnUndefinedOneStayWithoutValueSilently) {
  Link link({objectWith({label("top", Items{L(".mid"), V(2), Op(O::mul)}, 1),
                         label("mid", Items{L(".gone"), V(1), Op(O::add)}, 2)})});
  EXPECT_EQ(lines(link.sink), std::vector<std::string>{"t.asm:2: error: Undefined label '.gone'"});
  EXPECT_EQ(link.resolve(0, ".top"), std::nullopt);
}

TEST(ResolveLabelTest, UnitLabelShadowsPublicLabelOfAnotherUnit) {
  Link link({objectWith({label("x", Items{V(1)}, 1, true)}), objectWith({label("x", Items{V(2)}, 1)}),
             objectWith({label("y", Items{L(".x")}, 1)})});
  EXPECT_TRUE(link.sink.diagnostics().empty());
  // Unit 0 sees its own x = 1 and unit 1 its own x = 2. Unit 2 has no x, so its y falls back to
  // the public one of unit 0 and gets 1.
  EXPECT_EQ(link.resolve(0, ".x"), 1);
  EXPECT_EQ(link.resolve(1, ".x"), 2);
  EXPECT_EQ(link.resolve(2, ".y"), 1);
}

// A PUBLIC label's definition means what it means in its own unit, even when a
// caller has a label of the same name.
TEST(ResolveLabelTest, PublicDefinitionResolvesInItsOwnUnit) {
  Link link({objectWith({label("api", Items{L(".helper"), V(1), Op(O::add)}, 1, true),
                         label("helper", Items{V(100)}, 2)}),
             objectWith({label("helper", Items{V(5000)}, 1), label("use", Items{L(".api")}, 2)})});
  EXPECT_TRUE(link.sink.diagnostics().empty()) << ::testing::PrintToString(lines(link.sink));
  // api is worked out with the helper of unit 0: 100 + 1 = 101. Evaluated in the calling unit it
  // would be 5001.
  EXPECT_EQ(link.resolve(1, ".use"), 101);
  EXPECT_EQ(link.resolve(1, ".api"), 101);
  EXPECT_EQ(link.resolve(1, ".helper"), 5000);
}

TEST(ResolveLabelTest, PublicDefinitionDoesNotSeeTheCallersPrivateLabels) {
  Link link({objectWith({label("api", Items{L(".secret")}, 7, true)}),
             objectWith({label("secret", Items{V(9)}, 1), label("use", Items{L(".api")}, 2)})});
  // The line is api's own, 7, because the failing reference sits in its definition and not in
  // `use`.
  EXPECT_EQ(lines(link.sink), std::vector<std::string>{"t.asm:7: error: Undefined label '.secret'"});
  EXPECT_EQ(link.resolve(1, ".use"), std::nullopt);
}

TEST(ResolveLabelTest, CycleThroughTwoUnitsIsCaught) {
  // Each label is public, so each unit finds the other's. The note that a label is being evaluated
  // has to hold across units, or this would not end.
  Link link({objectWith({label("a", Items{L(".b")}, 1, true)}), objectWith({label("b", Items{L(".a")}, 2, true)})});
  EXPECT_EQ(lines(link.sink), std::vector<std::string>{"t.asm:2: error: Circular label definition involving '.a'"});
  EXPECT_EQ(link.resolve(1, ".b"), std::nullopt);
  EXPECT_EQ(link.sink.diagnostics().size(), 1u);
}

TEST(ResolveLabelTest, LongChainsResolveAndTooDeepOnesStopWithAnError) {
  // Builds c0 = c1 + 1, c1 = c2 + 1 and so on, with the last label 0, so c0 is worth n - 1. Label
  // ci is defined at line i + 1.
  auto chain = [](int n) {
    std::vector<AsmLabel> labels;
    for (int i = 0; i < n; ++i)
      labels.push_back(label("c" + std::to_string(i),
                             i + 1 < n ? Items{L(".c" + std::to_string(i + 1)), V(1), Op(O::add)} : Items{V(0)},
                             static_cast<std::uint32_t>(i + 1)));
    return objectWith(std::move(labels));
  };
  Link ok({chain(500)});
  EXPECT_TRUE(ok.sink.diagnostics().empty());
  EXPECT_EQ(ok.resolve(0, ".c0"), 499);

  Link deep({chain(5000)});
  ASSERT_TRUE(deep.sink.hasErrors());
  // The label at which the depth limit strikes is left open, so the limit can change as long as
  // 500 levels pass and 5000 do not.
  EXPECT_NE(lines(deep.sink)[0].find("error: Label definitions nested too deeply at '.c"), std::string::npos)
      << lines(deep.sink)[0];
  // The last label depends on nothing and keeps its value although the chain above it was given
  // up.
  EXPECT_EQ(deep.resolve(0, ".c4999"), 0);
}

}  // namespace
}  // namespace mvn

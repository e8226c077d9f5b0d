/*
 * Checks the condition language of optimizer patterns from text to result: operator lookup,
 * parsing, tree building and evaluation. The evaluate helpers chain the last three stages and
 * flatten whatever outcome they reach into one string, so a table can compare successes and
 * failures alike. The shorter helper starts a new counter of unknown values per call, while tests
 * that need callbacks or a running count pass in their own environment. Grouping is checked on the
 * tree itself, before anything is evaluated.
 */
#include <gtest/gtest.h>

#include "optimizer/optimizer.h"

namespace mvn {
namespace {

// Parses, builds and evaluates one expression; "!error <name>" for a failure,
// "!malformed" for a text that is not well formed, "!tree <name>" when the tree
// cannot be built, "!true"/"!false" for a truth value, "[a|b]" for a list.
std::string render(const PatternValue& v) {
  // A text comes out bare and a truth value gets a leading exclamation mark, so the text True that
  // a comparison yields stays distinct from the !true that the table below expects for an empty
  // expression.
  switch (v.kind) {
    case PatternValue::Kind::text: return v.text;
    case PatternValue::Kind::truth: return v.truth ? "!true" : "!false";
    case PatternValue::Kind::list: {
      std::string s = "[";
      // The bar goes before each element but the first, so an empty list gives [] and a nested one
      // keeps its own brackets.
      for (std::size_t i = 0; i < v.list.size(); ++i) s += (i ? "|" : "") + render(v.list[i]);
      return s + "]";
    }
  }
  return "?";
}

// Each stage needs the result of the one before, so the first failure ends the run and its marker
// tells which stage refused the text. The caller owns the environment, so its counter can run on
// over several calls.
std::string evaluate(std::string_view expression, const PatternBindings& bindings, PatternEnvironment& env) {
  auto parsed = parsePatternCondition(expression);
  if (!parsed.wellFormed) return "!malformed";
  auto tree = buildConditionTree(parsed.item);
  if (!tree) return "!tree " + std::string(errorName(tree.error()));
  auto value = evalPatternCondition(*tree, env, bindings);
  if (!value) return "!error " + std::string(errorName(value.error()));
  return render(*value);
}

// The counter starts at 0 on every call, so a case such as HIVAL(label) gives *UNKNOWN_1 wherever
// it stands in a table.
std::string evaluate(std::string_view expression, const PatternBindings& bindings = {}) {
  std::uint32_t counter = 0;
  PatternEnvironment env{counter};
  return evaluate(expression, bindings, env);
}

TEST(PatternOperators, TableIdsAndNames) {
  const std::string_view names[] = {"!",      "+",        "==",       "<>",      "&&",       "||",    "IN",
                                    ",",      ".+",       ".-",       ".*",      "./",       "IS_ASM", "IS_INDIR",
                                    "IS_REG16", "IS_REG8", "IS_LABEL", "IS_IMMED", "LEN",     "INSTR", "HIREG",
                                    "LOREG",  "HIVAL",    "LOVAL",    "GVAL",    "IS_REQUIRED", "CTEST", "NEEDS",
                                    "FLAGVAL", "OP1",     "OP2"};
  ASSERT_EQ(std::size(names), 31u);
  // The position in the array is the expected id, so || must be 5 and .* must be 10; the grouping
  // test further down spells its trees with these numbers.
  for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(lookupPatternOperator(names[i]), int(i)) << names[i];
  // Lookup minds case and needs the whole name: IS_REG is only the start of IS_REG8 and IS_REG16.
  EXPECT_FALSE(lookupPatternOperator("in"));
  EXPECT_FALSE(lookupPatternOperator("IS_REG"));
}

TEST(PatternCondition, EvaluatesExpressions) {
  // $4 is bound to an empty text, which counts as false, while $2 holds 0, which is not empty and
  // counts as true: $1 && $2 gives 0 and $4 || $3 gives hl. $9 has no binding, so naming it gives
  // UnboundVar.
  const PatternBindings b = {{"$1", "a"}, {"$2", "0"}, {"$3", "hl"}, {"$4", ""}, {"$5", "ld a, (hl)"},
                             {"$6", "$1F"}, {"$7", "jp nz, x"}, {"$$sum", "s"}};
  struct Case {
    std::string_view expression, expected;
  };
  // The blanks around == matter: $1==$2 ends in UnboundVar, whereas $1 == $2 compares a with 0 and
  // gives the empty text. Numbers come in several notations, so 1FH .+ %101 is 31 + 5 = 36, but
  // FFH lacks a leading digit and does not count as a number. HIVAL and LOVAL split 4660, which is
  // 18 * 256 + 52. A sum past the signed 64-bit range gives Invalid instead of wrapping.
  const Case cases[] = {
      {"", "!true"},
      {"()", "!true"},
      {"IS_REG8()", "!error Invalid"},
      {"$1==$2", "!error UnboundVar"},
      {"$1 == $2", ""},
      {"$1 == a", "True"},
      {"$1 <> a", ""},
      {"!$1 == $2", ""},
      {"!$4 == True", "True"},
      {"!($1 == $2)", "True"},
      {"$1 && $2", "0"},
      {"$4 && $2", ""},
      {"$4 || $3", "hl"},
      {"a || b && c", "a"},
      {"$4 || $4 && c", ""},
      {"1 .+ 2 .* 3", "7"},
      {"2 .* 3 .+ 1", "7"},
      {"1 .+ 2", "3"},
      {"16 .- 0x20", "-16"},
      {"a .+ 1", ""},
      {"9223372036854775807 .+ 1", "!error Invalid"},
      {"1FH .+ %101", "36"},
      {"101B .+ 0", "5"},
      {"FFH .+ 0", ""},
      {"$6 .+ 1", "32"},
      {"4 ./ 0", "None"},
      {"4 ./ 2", ""},
      {"a + b", "ab"},
      {"\"ld a, b\" == \"ld a, b\"", "True"},
      {"ld a, b == $1", "!malformed"},
      {"\"$1\" == a", "True"},
      {"IS_REG8(A)", "True"},
      {"IS_REG8( ixh )", "True"},
      {"IS_REG8(sp)", ""},
      {"IS_REG16(sp)", ""},
      {"IS_REG16(IX)", "True"},
      {"HIREG(HL)", "h"},
      {"LOREG(sp)", ""},
      {"LOREG($3)", "l"},
      {"HIREG(iy)", "iyh"},
      {"OP2(\"ld a\")", ""},
      {"LEN(\"ld a, b\")", "3"},
      {"INSTR(\"\")", ""},
      {"LEN(ld a, b)", "!malformed"},
      {"INSTR()", "!error Invalid"},
      {"OP1($5)", "a"},
      {"OP2($5)", "(hl)"},
      {"OP1(\"ld (ix + 1), a\")", "(ix"},
      {"OP2(\"ld (ix + 1), a\")", "+"},
      {"OP2(\"defb 1,2,3\")", "2,3"},
      {"OP2(\"ld a,b\")", "b"},
      {"INSTR($5)", "ld"},
      {"HIVAL(4660)", "18"},
      {"LOVAL(4660)", "52"},
      {"HIVAL(*UNKNOWN_3)", "0"},
      {"HIVAL(\"*UNKNOWN_1|*UNKNOWN_2\")", "*UNKNOWN_1"},
      {"LOVAL(\"*UNKNOWN_1|*UNKNOWN_2\")", "*UNKNOWN_2"},
      {"HIVAL(label)", "*UNKNOWN_1"},
      {"GVAL(a) == GVAL(a)", ""},
      {"IS_REQUIRED(a)", "True"},
      {"!IS_REQUIRED(a)", ""},
      {"$1 IN (a, b)", "True"},
      {"c IN (a, b)", ""},
      {"x IN (a)", "!error Invalid"},
      {"$3 IN (hl, de, bc)", "True"},
      {"a, b", "!malformed"},
      {"(a, b)", "!malformed"},
      {"IS_INDIR(\"(ix+5)\")", "True"},
      {"IS_INDIR(\"( iy - 2 )\")", "True"},
      {"IS_INDIR(\"(ix+)\")", ""},
      {"IS_INDIR(\"(ix)\")", ""},
      {"IS_INDIR(\"(hl)\")", ""},
      {"IS_INDIR(\"(IX+1)\")", ""},
      {"IS_LABEL(\"loop: \")", "True"},
      {"IS_IMMED(\"(hl)\")", ""},
      {"IS_IMMED(5)", "True"},
      {"IS_ASM(\"##ASM3\")", "True"},
      {"CTEST($7)", "nz"},
      {"CTEST($5)", ""},
      {"NEEDS($5, (hl, a))", "True"},
      {"NEEDS($5, (a, b))", ""},
      {"NEEDS($5, hl)", "True"},
      {"NEEDS($5)", "!error Invalid"},
      {"NEEDS($5, ())", "!error Invalid"},
      {"INX", "INX"},
      {"IN1", "!tree InvalidOperator"},
      {"\"unterminated", "!malformed"},
      {"(a", "!malformed"},
      {"a)", "!malformed"},
      {"$$sum", "s"},
      {"$9", "!error UnboundVar"},
      {"\"a\"\"b\"", "a\"\"b"},
      {"\"==\" == \"==\"", "True"},
      {"a \"==\" b", "!malformed"},
      {"IS_REG8 $1", "True"},
      {"a b", "!tree InvalidOperator"},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluate(c.expression, b), c.expected) << c.expression;
}

TEST(PatternCondition, GroupsByPriority) {
  // Writes a tree in prefix form with the operator's id first, so a || b would come out as (5 a
  // b). Variables show up by name and need no binding.
  auto shape = [](std::string_view text) {
    auto parsed = parsePatternCondition(text);
    EXPECT_TRUE(parsed.wellFormed) << text;
    auto tree = buildConditionTree(parsed.item);
    EXPECT_TRUE(tree) << text;
    // A lambda held by auto cannot name itself, so the recursion goes through a std::function
    // captured by reference.
    std::function<std::string(const ConditionNode&)> show = [&](const ConditionNode& n) -> std::string {
      if (n.kind == ConditionNode::Kind::value) return n.word;
      std::string s = "(" + std::to_string(n.op);
      for (const auto& c : n.children) s += " " + show(c);
      return s + ")";
    };
    return show(*tree);
  };
  EXPECT_EQ(shape("a || b && c"), "(5 a (4 b c))");
  EXPECT_EQ(shape("a .+ b .* c"), "(8 a (10 b c))");
  EXPECT_EQ(shape("a .* b .+ c"), "(8 (10 a b) c)");
  // Unlike in C++, && groups before ==: b && c is formed first, then compared with d, and only
  // then joined to a by ||.
  EXPECT_EQ(shape("a || b && c == d"), "(5 a (2 (4 b c) d))");
  // The ! takes just the word after it, so $1 is negated before the comparison; negating the
  // comparison itself needs parentheses.
  EXPECT_EQ(shape("!$1 == $2"), "(2 (0 $1) $2)");
  EXPECT_EQ(shape("(a || b) && c"), "(4 (5 a b) c)");
}

TEST(PatternCondition, CallbacksServeGvalFlagvalAndIsRequired) {
  struct Seen {
    std::string last;
  } seen;
  std::uint32_t counter = 0;
  // The second initializer is the pointer that callbacks get back as ctx. It refers to a local
  // declared earlier, which therefore outlives the environment.
  PatternEnvironment env{counter, &seen};
  // Captures nothing and reaches the test's state through ctx. Storing the argument lets the test
  // see that GVAL(hl) passes hl without its parentheses.
  env.gval = [](void* ctx, PatternEnvironment&, std::string_view arg) -> Result<std::string> {
    static_cast<Seen*>(ctx)->last = std::string(arg);
    return std::string("42");
  };
  // An error from a callback becomes the error of the whole expression.
  env.flagval = [](void*, PatternEnvironment&, std::string_view) -> Result<std::string> {
    return fail(ErrorCode::OutOfMemory);
  };
  // The bool turns into True or the empty text; without this callback the table above expects True
  // for IS_REQUIRED(a).
  env.isRequired = [](void*, PatternEnvironment&, std::string_view arg) -> Result<bool> { return arg == "a"; };
  EXPECT_EQ(evaluate("GVAL(hl)", {}, env), "42");
  EXPECT_EQ(seen.last, "hl");
  EXPECT_EQ(evaluate("FLAGVAL(c)", {}, env), "!error OutOfMemory");
  EXPECT_EQ(evaluate("IS_REQUIRED(a)", {}, env), "True");
  EXPECT_EQ(evaluate("IS_REQUIRED(b)", {}, env), "");
}

TEST(PatternCondition, FreshUnknownsCountFromTheEnvironment) {
  std::uint32_t counter = 0;
  PatternEnvironment env{counter};
  // Neither GVAL nor FLAGVAL has a callback here, so both draw the next number from the same
  // counter.
  EXPECT_EQ(evaluate("GVAL(a)", {}, env), "*UNKNOWN_1");
  EXPECT_EQ(evaluate("FLAGVAL(c)", {}, env), "*UNKNOWN_2");
  EXPECT_EQ(counter, 2u);
}

TEST(PatternCondition, DeepNestingIsNotWellFormed) {
  // The parentheses balance, so depth is the only thing left to refuse.
  std::string parens(50000, '(');
  parens += "a" + std::string(50000, ')');
  EXPECT_FALSE(parsePatternCondition(parens).wellFormed);
  std::string nots;
  for (int i = 0; i < 50000; ++i) nots += "! ";
  EXPECT_FALSE(parsePatternCondition(nots + "a").wellFormed);
  std::string chain = "a";
  for (int i = 0; i < 50000; ++i) chain += " + a";
  EXPECT_FALSE(parsePatternCondition(chain).wellFormed);
  // Twenty additions still pass, and + joins texts, so the result is 21 letters.
  std::string shallow = "a";
  for (int i = 0; i < 20; ++i) shallow += " + a";
  EXPECT_EQ(evaluate(shallow), std::string(21, 'a'));
}

}  // namespace
}  // namespace mvn

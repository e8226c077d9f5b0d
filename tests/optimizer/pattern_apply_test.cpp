/*
 * Checks peephole rewriting from the inside out: one template line against one text, a whole
 * pattern at a position, the building of the replacement, and then lines appended to a listing
 * while a set of patterns rewrites them. Patterns are written as pattern-file text and go through
 * the real reader, so a test also depends on that text loading. The listing passed to the append
 * call is both input and result: it may already hold lines, and a rewrite can reach back into
 * them. Where rules would go on for ever, the tests check bounds instead of an exact listing.
 */
#include <gtest/gtest.h>

#include "optimizer/optimizer.h"

namespace mvn {
namespace {

using Lines = std::vector<std::string>;

// A file that does not load is recorded as a failure, and the caller goes on with an empty
// pattern.
PeepholePattern pattern(std::string_view file) {
  auto p = readPeepholePattern(file);
  EXPECT_TRUE(p) << file;
  return p ? *p : PeepholePattern{};
}

// Builds the text of a pattern file. An empty `with` makes a rule that deletes the lines it
// matches; an empty condition or define leaves its whole block out.
std::string rule(std::string_view level, std::string_view order, std::string_view replace, std::string_view with,
                 std::string_view condition = "", std::string_view defines = "") {
  std::string text = "OLEVEL: " + std::string(level) + "\nOFLAG: " + std::string(order) + "\nREPLACE {{\n" +
                     std::string(replace) + "\n}}\nWITH {{\n" + std::string(with) + "\n}}\n";
  if (!condition.empty()) text += "IF {{\n" + std::string(condition) + "\n}}\n";
  if (!defines.empty()) text += "DEFINE {{\n" + std::string(defines) + "\n}}\n";
  return text;
}

PatternSet setOf(std::initializer_list<std::string> files) {
  PatternSet set;
  for (const auto& f : files) {
    auto p = pattern(f);
    // The window is the longest REPLACE block of the set: rules of two lines and one line give 2.
    // It is taken before the pattern is moved.
    set.window = std::max<std::uint64_t>(set.window, p.replace.size());
    set.patterns.push_back(std::move(p));
  }
  // Patterns are tried in the order of their OFLAG; the stable sort keeps rules with equal values
  // as listed.
  std::stable_sort(set.patterns.begin(), set.patterns.end(),
                   [](const auto& a, const auto& b) { return a.order < b.order; });
  return set;
}

TEST(MatchPatternLine, PrefixBlanksVariablesAndRepeats) {
  struct Case {
    std::string_view templ, line;
    bool matches;
    std::vector<std::string> captures;
  };
  // A template need only match the start of the line. A blank in it stands for one or more blanks,
  // so "ld a,b" fails where "ld  a,  b" matches. A variable takes as much as it can: "$1 $2" on "a
  // b c" gives "a b" and "c". It may be empty, as in "()", but stops at a newline, and a repeated
  // variable must find the same text again.
  const Case cases[] = {
      {"ret", "ret nz", true, {}},
      {"ret", "ret ; done", true, {}},
      {"ld a, $1", "ld a, (hl)", true, {"(hl)"}},
      {"ld a, $1", "ld a, 5 ; x", true, {"5 ; x"}},
      {"ld $1, $2", "ld a,b", false, {}},
      {"ld $1, $2", "ld a, b", true, {"a", "b"}},
      {"ld $1, $2", "ld  a,  b", true, {"a", "b"}},
      {"$1, $1", "b, b", true, {"b"}},
      {"$1, $1", "b, c", false, {}},
      {"jp $1", "jp", false, {}},
      {"($1)", "()", true, {""}},
      {"$1:$2", "foo: nop", true, {"foo", " nop"}},
      {"$1 $2", "a b c", true, {"a b", "c"}},
      {"$1,$2", "a,b,c", true, {"a,b", "c"}},
      {"ld a, ($1)", "ld a, (x)(y) ; z", true, {"x)(y"}},
      {"ld a, ($1)", "ld a, (x", false, {}},
      {"ld $1", "ld a\nb", true, {"a"}},
      {"x", "X", false, {}},
  };
  for (const auto& c : cases) {
    auto line = compilePatternLine(c.templ);
    Captures captures(line.variables.size());
    bool matched = matchPatternLine(line.items, 0, c.line, 0, captures);
    EXPECT_EQ(matched, c.matches) << c.templ << " / " << c.line;
    // Captures are compared only after a match; what a failed attempt leaves in them is not
    // checked.
    if (matched && c.matches) {
      EXPECT_EQ(captures, c.captures) << c.templ << " / " << c.line;
    }
  }
}

TEST(MatchPatternLine, PathologicalTemplateGivesUp) {
  // Eight variables in a row can divide 400 letters in more than 10^16 ways, and none leads to the
  // final x. The matcher must answer false without trying them all.
  auto line = compilePatternLine("$1$2$3$4$5$6$7$8 x");
  Captures captures(line.variables.size());
  EXPECT_FALSE(matchPatternLine(line.items, 0, std::string(400, 'a'), 0, captures));
}

TEST(MatchPatternAt, BindsAcrossLines) {
  auto p = pattern(rule("1", "1", "push $1\npop $1", ""));
  const Lines same = {"push hl", "pop hl"};
  const Lines other = {"push hl", "pop de"};
  auto b = matchPatternAt(p, same, 0);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->at("$1"), "hl");
  EXPECT_FALSE(matchPatternAt(p, other, 0));
  EXPECT_FALSE(matchPatternAt(p, same, 1));
  EXPECT_FALSE(matchPatternAt(p, same, 5));
}

TEST(ApplyPattern, JoinsPiecesAndDropsEmptyLines) {
  // `$$` writes a single dollar, so the first line becomes "jr $+3". The line holding only $3
  // comes out empty and is dropped.
  auto p = pattern(rule("1", "1", "ld a, $1", "jr $$+3\n$3\nld b, $1"));
  auto lines = applyPattern(p.with, {{"$1", "5"}, {"$3", ""}});
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (Lines{"jr $+3", "ld b, 5"}));
  // A variable without a binding is an error, unlike one bound to an empty text.
  auto unbound = applyPattern(p.with, {{"$1", "5"}});
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error(), ErrorCode::UnboundVar);
  auto twice = pattern(rule("1", "1", "nop", "$1$1"));
  // Two copies of 600 KiB make 1228800 bytes, which is over the limit for a replacement.
  EXPECT_EQ(applyPattern(twice.with, {{"$1", std::string(600 * 1024, 'x')}}).error(), ErrorCode::LimitExceeded);
  // $FF is taken as the name of a variable, not as a hexadecimal number.
  auto dollar = pattern(rule("1", "1", "nop", "ld a, $FF"));
  EXPECT_EQ(applyPattern(dollar.with, {}).error(), ErrorCode::UnboundVar);
}

TEST(AppendLines, RewritesWithinTheWindowAndBacksUp) {
  // Two rules that only together reach the end: the second enables the first.
  auto set = setOf({rule("1", "1", "push $1\npop $1", ""), rule("1", "2", "ld $1, $1", "")});
  // The push is already in the listing. Once "ld a, a" is deleted, "pop hl" follows it directly,
  // and matching must step back to the push to find the pair.
  Lines out = {"ld b, c", "push hl"};
  const Lines more = {"ld a, a", "pop hl", "ret"};
  ASSERT_TRUE(appendLinesWithPeephole(2, out, more, set, true));
  EXPECT_EQ(out, (Lines{"ld b, c", "ret"}));
}

TEST(AppendLines, LevelsAndSwitches) {
  auto set = setOf({rule("2", "1", "nop", "")});
  const Lines input = {"nop", "ret"};
  struct Case {
    int level;
    bool apply;
    Lines expected;
  };
  const Case cases[] = {
      {2, true, {"ret"}}, {3, true, {"ret"}}, {1, true, {"nop", "ret"}}, {2, false, {"nop", "ret"}},
  };
  for (const auto& c : cases) {
    Lines out;
    ASSERT_TRUE(appendLinesWithPeephole(c.level, out, input, set, c.apply));
    EXPECT_EQ(out, c.expected) << c.level << " " << c.apply;
  }
  // Level 4 leaves a rule of level 3 alone, although level 3 applies one of level 2: a higher
  // level does not always include the lower rules.
  auto high = setOf({rule("3", "1", "nop", "")});
  Lines out;
  ASSERT_TRUE(appendLinesWithPeephole(4, out, input, high, true));
  EXPECT_EQ(out, input);
}

TEST(AppendLines, EachLineTriesEveryPatternThatCanOpenThere) {
  // Patterns are looked up by the word a line opens with; those whose first
  // line opens with a variable, runs its first word into one, or ends after
  // it match by prefix and must still be tried on every line.
  struct Case {
    std::string_view replace, line;
    bool rewritten;
  };
  const Case cases[] = {
      {"ld a, $1", "ld a, 5", true},
      {"ld a, $1", "ld\ta, 5", true},
      {"ld a, $1", "ldir", false},
      {"ld a, $1", "ld b, 5", false},
      {"ld a, ($1 - 1)", "ld a, (x - 1)", true},
      {"ld a, ($1 - 1)", "ld a, (x)", false},
      {"ret", "ret nz", true},
      {"ret", "reti", true},
      {"ld$1", "ldir", true},
      {"$1: nop", "loop: nop", true},
      {"$1: nop", "loop: halt", false},
      {"$1, 5", "ld a, 5", true},
      {"push $1\npop $1", "push hl", true},
      {"push $1\npop $1", "push de", false},
  };
  for (const auto& c : cases) {
    const std::string replace(c.replace), line(c.line);
    // The same set looked up through the index it was loaded with, and through
    // one built afresh because the patterns changed after indexing.
    auto indexed = setOf({rule("1", "1", "ld b, c", ""), rule("1", "2", replace, "halt")});
    indexPeepholePatterns(indexed);
    auto changed = indexed;
    // The added rule matches no input. It only makes the index copied from `indexed` out of date,
    // and its order of 3 keeps the patterns sorted.
    changed.patterns.push_back(pattern(rule("1", "3", "di", "")));
    for (const PatternSet* set : {&indexed, &changed}) {
      Lines out;
      // Rules of two lines get "pop hl" as their second line, so "push de" matches the first line
      // and fails on the second.
      const Lines input = replace.find('\n') != std::string::npos ? Lines{line, "pop hl"} : Lines{line};
      ASSERT_TRUE(appendLinesWithPeephole(2, out, input, *set, true));
      EXPECT_EQ(out, c.rewritten ? Lines{"halt"} : input) << c.replace << " / " << c.line;
    }
  }
}

TEST(AppendLines, LinesBeforeTheWindowAreNotRevisited) {
  auto set = setOf({rule("1", "1", "nop", "")});
  // The window is one line here: the old nop at the start stays, while the appended one is
  // removed.
  Lines out = {"nop", "ld a, 1"};
  ASSERT_TRUE(appendLinesWithPeephole(2, out, Lines{"nop"}, set, true));
  EXPECT_EQ(out, (Lines{"nop", "ld a, 1"}));
}

TEST(AppendLines, DefinesAndConditions) {
  // With $1 = hl the condition holds and $3 becomes l, giving "ld l, 5". Neither that result nor
  // "ld a, 5" has a 16-bit register in $1, so the rule does not apply to them.
  auto set = setOf({rule("1", "1", "ld $1, $2", "ld $3, $2", "IS_REG16($1)", "$3 = LOREG($1)")});
  Lines out;
  ASSERT_TRUE(appendLinesWithPeephole(2, out, Lines{"ld hl, 5", "ld a, 5"}, set, true));
  EXPECT_EQ(out, (Lines{"ld l, 5", "ld a, 5"}));
}

TEST(AppendLines, EvaluationErrorsEndTheCallAndKeepEarlierRewrites) {
  struct Case {
    std::string file;
    ErrorCode error;
  };
  // Each file loads without an error and fails only when applied: in its condition, in its define
  // and in its replacement.
  const Case cases[] = {
      {rule("1", "5", "halt", "", "$7"), ErrorCode::UnboundVar},
      {rule("1", "5", "halt", "", "", "$3 ="), ErrorCode::Invalid},
      {rule("1", "5", "halt", "$9"), ErrorCode::UnboundVar},
  };
  for (const auto& c : cases) {
    // The nop rule succeeds before the halt is reached, so the listing keeps that deletion and
    // still holds the line whose rule failed.
    auto set = setOf({rule("1", "1", "nop", ""), c.file});
    Lines out;
    auto r = appendLinesWithPeephole(2, out, Lines{"nop", "halt"}, set, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(out, (Lines{"halt"}));
  }
}

TEST(AppendLines, AReplacementPastTheBoundIsLeftOutNotAnError) {
  // A name hundreds of kilobytes long, copied twice by the rewrite: the lines
  // stay as they are and the other rewrites still happen.
  auto set = setOf({rule("1", "1", "ld a, $1", "ld a, $1$1"), rule("1", "2", "nop", "")});
  const std::string name(600 * 1024, 'x');
  Lines out;
  ASSERT_TRUE(appendLinesWithPeephole(2, out, Lines{"nop", "ld a, " + name, "ret"}, set, true));
  EXPECT_EQ(out, (Lines{"ld a, " + name, "ret"}));
}

TEST(AppendLines, PatternsThatUndoEachOtherStillEnd) {
  auto set = setOf({rule("1", "1", "ld a, b", "ld a, c"), rule("1", "2", "ld a, c", "ld a, b")});
  Lines out;
  ASSERT_TRUE(appendLinesWithPeephole(2, out, Lines{"ld a, b", "ret"}, set, true));
  // The first line may be either load, depending on where the rewriting stops, so only the count
  // and the line after it are checked.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], "ret");
  auto growing = setOf({rule("1", "1", "nop", "nop\nnop")});
  Lines grown;
  ASSERT_TRUE(appendLinesWithPeephole(2, grown, Lines{"nop"}, growing, true));
  EXPECT_LE(grown.size(), 1000u);
  // The operand doubles with each rewrite: a, aa, aaaa. After 17 rewrites it has 131072 letters;
  // an 18th would pass the 200 KiB checked below.
  auto doubling = setOf({rule("1", "1", "ld $1", "ld $1$1")});
  Lines doubled;
  ASSERT_TRUE(appendLinesWithPeephole(2, doubled, Lines{"ld a"}, doubling, true));
  ASSERT_EQ(doubled.size(), 1u);
  EXPECT_LE(doubled[0].size(), 200u * 1024);
}

// Taking the new lines over must rewrite exactly as copying them does,
// the budgets included, into an empty listing and onto a longer one.
TEST(AppendLines, TakingTheLinesOverRewritesAsCopyingDoes) {
  struct Case {
    std::string file;
    Lines before;
    Lines more;
    bool apply;
  };
  // The cases cover a match across the join, one within the new lines, rewriting switched off, and
  // rules that grow until a budget stops them.
  const Case cases[] = {
      {rule("1", "1", "push $1\npop $1", ""), {"ld b, c", "push hl"}, {"pop hl", "ret"}, true},
      {rule("1", "1", "push $1\npop $1", ""), {}, {"push hl", "pop hl", "ret"}, true},
      {rule("1", "1", "push $1\npop $1", ""), {"push hl"}, {"pop hl"}, false},
      {rule("1", "1", "nop", "nop\nnop"), {}, {"nop"}, true},
      {rule("1", "1", "nop", "nop\nnop"), {"ret", "nop"}, {"nop", "ld a, 1"}, true},
      {rule("1", "1", "ld $1", "ld $1$1"), {}, {"ld a"}, true},
  };
  for (const auto& c : cases) {
    auto set = setOf({c.file});
    Lines copied = c.before;
    // The span selects the overload that copies. The one below takes a separate vector, because
    // moving from it may leave it empty.
    ASSERT_TRUE(appendLinesWithPeephole(2, copied, std::span<const std::string>(c.more), set, c.apply));
    Lines taken = c.before;
    Lines more = c.more;
    ASSERT_TRUE(appendLinesWithPeephole(2, taken, std::move(more), set, c.apply));
    EXPECT_EQ(taken, copied) << c.before.size() << " " << c.more.front();
  }
}

}  // namespace
}  // namespace mvn

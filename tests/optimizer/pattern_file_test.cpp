/*
 * Checks how pattern texts become compiled rules and how a directory of them becomes one ordered
 * set. Single texts go through readPeepholePattern for header keys, blocks and rejections, and
 * single template lines through compilePatternLine and tokenizeTemplateLine. The directory tests
 * write real files into a temporary folder and load them with loadPeepholePatterns, which adds to
 * the set it is given, so what earlier loads left there shows in later results.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "optimizer/optimizer.h"

namespace mvn {
namespace {

namespace fs = std::filesystem;

// Builds the least a rule needs, with an empty WITH block. Level and order go in as text, and the
// replace argument may hold line breaks to give a rule of several lines.
std::string patternText(std::string_view order, std::string_view replace, std::string_view level = "1") {
  return "OLEVEL: " + std::string(level) + "\nOFLAG: " + std::string(order) + "\nREPLACE {{\n" +
         std::string(replace) + "\n}}\nWITH {{\n}}\n";
}

TEST(PatternFile, AcceptsAndRejectsFiles) {
  struct Case {
    std::string_view name;
    std::string text;
    bool loads;
  };
  // Supplies what a rule needs besides the two header keys, so the lines put before it decide the
  // outcome. Its $1 is what a DEFINE of $1 clashes with.
  const std::string body = "REPLACE {{\nld a, $1\n}}\nWITH {{\n}}\n";
  // Values must be plain numbers: a sign or a trailing comment rejects the file, and
  // 9223372036854775808 is one past the largest signed 64-bit value. An unknown block is skipped,
  // but its name must still be well formed, with 64 letters accepted and 65 not. The IF text "a b"
  // parses and fails only when its tree is built, which rejects the file too. A block still open
  // at the end of the text is accepted.
  const Case cases[] = {
      {"minimal", "OLEVEL: 1\nOFLAG: 2\n" + body, true},
      {"crlf and blanks", "\r\n  OLEVEL: 1\r\n\tOFLAG: 2  \r\n" + body, true},
      {"key case and blanks", "olevel : 2\nOfLaG:3\n" + body, true},
      {"comment outside", ";; a rule\nOLEVEL: 1\nOFLAG: 2\n" + body, true},
      {"value with comment", "OLEVEL: 2 ;; two\nOFLAG: 2\n" + body, false},
      {"negative level", "OLEVEL: -1\nOFLAG: 2\n" + body, false},
      {"empty value", "OLEVEL:\nOFLAG: 2\n" + body, false},
      {"too large", "OLEVEL: 9223372036854775808\nOFLAG: 2\n" + body, false},
      {"key twice", "OLEVEL: 1\nOLEVEL: 1\nOFLAG: 2\n" + body, false},
      {"other key", "OLEVEL: 1\nOFLAG: 2\nOTHER: 3\n" + body, false},
      {"missing level", "OFLAG: 2\n" + body, false},
      {"missing order", "OLEVEL: 2\n" + body, false},
      {"stray line", "OLEVEL: 1\nOFLAG: 2\nld a, b\n" + body, false},
      {"level as block", "OLEVEL: 1\nOFLAG: 2\nOLEVEL {{\n}}\n" + body, false},
      {"unknown block ignored", "OLEVEL: 1\nOFLAG: 2\nNOTES {{\nanything: at all\n}}\n" + body, true},
      {"no with", "OLEVEL: 1\nOFLAG: 2\nREPLACE {{\nnop\n}}\n", false},
      {"no replace lines", "OLEVEL: 1\nOFLAG: 2\nREPLACE {{\n}}\nWITH {{\n}}\n", false},
      {"lower-case replace", "OLEVEL: 1\nOFLAG: 2\nreplace {{\nnop\n}}\nWITH {{\n}}\n", false},
      {"lower-case with", "OLEVEL: 1\nOFLAG: 2\nREPLACE {{\nnop\n}}\nwith {{\nld a, b\n}}\n", true},
      {"open block at end", "OLEVEL: 1\nOFLAG: 2\nWITH {{\n}}\nREPLACE {{\nnop", true},
      {"bad if", "OLEVEL: 1\nOFLAG: 2\nIF {{\n(a\n}}\n" + body, false},
      {"if tree fails", "OLEVEL: 1\nOFLAG: 2\nIF {{\na b\n}}\n" + body, false},
      {"define ok", "OLEVEL: 1\nOFLAG: 2\nDEFINE {{\n$3 = LOREG($1)\n}}\n" + body, true},
      {"define on replace variable", "OLEVEL: 1\nOFLAG: 2\nDEFINE {{\n$1 = LOREG($1)\n}}\n" + body, false},
      {"define twice", "OLEVEL: 1\nOFLAG: 2\nDEFINE {{\n$3 = a\n$3 = b\n}}\n" + body, false},
      {"define bad name", "OLEVEL: 1\nOFLAG: 2\nDEFINE {{\nx = a\n}}\n" + body, false},
      {"define dollar name", "OLEVEL: 1\nOFLAG: 2\nDEFINE {{\n$$sum = a\n}}\n" + body, true},
      {"define without equals", "OLEVEL: 1\nOFLAG: 2\nDEFINE {{\n$3\n}}\n" + body, false},
      {"define empty expression", "OLEVEL: 1\nOFLAG: 2\nDEFINE {{\n$3 =\n}}\n" + body, true},
      {"name of 64", "OLEVEL: 1\nOFLAG: 2\n" + std::string(64, 'N') + " {{\n}}\n" + body, true},
      {"name of 65", "OLEVEL: 1\nOFLAG: 2\n" + std::string(65, 'N') + " {{\n}}\n" + body, false},
      {"underscore inside name", "OLEVEL: 1\nOFLAG: 2\nMY_BLOCK {{\n}}\n" + body, false},
  };
  for (const auto& c : cases) EXPECT_EQ(readPeepholePattern(c.text).has_value(), c.loads) << c.name;
}

// Two REPLACE blocks add up to one list of four lines, and the two IF blocks join into "$1 == $1",
// since "$1 ==" alone lacks its right operand. The braces close a block when they end a line, even
// after other text, so "ld a, 0 }}" still yields a line, while "}} x" is ordinary content.
TEST(PatternFile, BlocksContinueAndCloseOnTheirLastLine) {
  auto p = readPeepholePattern(
      "OLEVEL: 3\nOFLAG: 7\nREPLACE{{\n;; note\nld a, 0 }}\nIF {{\n$1 ==\n}}\nIF {{\n$1\n}}\n"
      "REPLACE {{\n}\n}} x\n}}\nWITH {{\n}}");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->level, 3);
  EXPECT_EQ(p->order, 7);
  ASSERT_EQ(p->replace.size(), 4u);
  // Inside a block the ;; line is kept as content, whereas outside one it is skipped as a comment.
  EXPECT_EQ(p->replace[0].text, ";; note");
  EXPECT_EQ(p->replace[1].text, "ld a, 0");
  EXPECT_EQ(p->replace[2].text, "}");
  EXPECT_EQ(p->replace[3].text, "}} x");
  EXPECT_EQ(p->condition.kind, ConditionNode::Kind::binary);
  EXPECT_TRUE(p->with.empty());
}

TEST(PatternFile, CompilesTemplateLines) {
  // The double blank shrinks to one, and $$ stands for a literal dollar sign: the text keeps both
  // characters, but the pieces hold a single $.
  auto line = compilePatternLine("ld  a,$1 ; x$$");
  EXPECT_EQ(line.text, "ld a,$1 ; x$$");
  EXPECT_EQ(line.pieces, (std::vector<std::string>{"ld", " ", "a,", "$1", " ", ";", " ", "x", "$"}));
  EXPECT_EQ(line.variables, (std::vector<std::string>{"$1"}));
  using Tag = TemplateItem::Tag;
  std::vector<Tag> tags;
  for (const auto& i : line.items) tags.push_back(i.tag);
  EXPECT_EQ(tags, (std::vector<Tag>{Tag::literal, Tag::blank, Tag::literal, Tag::variable, Tag::blank, Tag::literal,
                                    Tag::blank, Tag::literal, Tag::literal}));

  // A variable name takes as many digits as follow, so $12 is not $1 with a 2 behind it, and $1a
  // is $1 followed by the letter a. The second $12 becomes a repeat item whose index 0 points at
  // the first entry of variables.
  auto repeat = compilePatternLine("$12, $1a $12");
  EXPECT_EQ(repeat.variables, (std::vector<std::string>{"$12", "$1"}));
  EXPECT_EQ(repeat.items.back().tag, Tag::repeat);
  EXPECT_EQ(repeat.items.back().index, 0u);

  // Blanks at both ends go, and runs outside quotes shrink, but the two blanks inside the quotes
  // stay. A variable is still found there, and a $ with no digit after it is plain text.
  auto quoted = compilePatternLine("  defb \"a  $1\"  ,x$ ");
  EXPECT_EQ(quoted.text, "defb \"a  $1\" ,x$");
  EXPECT_EQ(quoted.variables, (std::vector<std::string>{"$1"}));

  // The five tokens are a, a blank, the quoted part, a blank and the rest. A doubled quote does
  // not end the quoted token, and a quote that is never closed falls back to text.
  auto tokens = tokenizeTemplateLine("a \"b\"\"c\" \"d");
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[2].kind, TemplateToken::Kind::quoted);
  EXPECT_EQ(tokens[2].text, "\"b\"\"c\"");
  EXPECT_EQ(tokens[4].kind, TemplateToken::Kind::text);
  EXPECT_EQ(tokens[4].text, "\"d");
  EXPECT_TRUE(compilePatternLine("   ").items.empty());
}

// Gives each test its own new directory, removed with its contents afterwards, so files from one
// test cannot show up in another.
class PatternDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which
    // afterwards holds the real path.
    std::string templ = (fs::temp_directory_path() / "mvn-peephole-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path dir(std::string_view name) {
    fs::create_directories(root_ / name);
    return root_ / name;
  }
  // The stream is a temporary, so the file is flushed and closed before the call returns and the
  // loader sees it whole.
  static void write(const fs::path& file, std::string_view text) { std::ofstream(file, std::ios::binary) << text; }
  // Names each pattern by its first REPLACE line. Indexing it is possible because a text without
  // REPLACE lines does not load.
  static std::vector<std::string> firstLines(const PatternSet& set) {
    std::vector<std::string> out;
    for (const auto& p : set.patterns) out.push_back(p.replace[0].text);
    return out;
  }
  fs::path root_;
};

// The files share order 5, so their names decide: the dot sorts before Z, Z before the lower-case
// letters, and x.opt before x.opt.opt. The wrong extensions carry order 1 and would come first if
// they were read. The broken file, the directory and the link are passed over without failing the
// load.
TEST_F(PatternDirectory, ReadsOptFilesInByteOrderAndSortsByOrder) {
  auto a = dir("a");
  write(a / "b.opt", patternText("5", "b"));
  write(a / "a.opt", patternText("5", "a"));
  write(a / "Z.opt", patternText("5", "Z"));
  write(a / "x.opt.opt", patternText("5", "xx"));
  write(a / "x.opt", patternText("5", "x"));
  write(a / ".opt", patternText("5", "dot"));
  write(a / "foo.OPT", patternText("1", "upper"));
  write(a / "readme.txt", patternText("1", "text"));
  write(a / "broken.opt", "OLEVEL: 1\n");
  fs::create_directories(a / "sub.opt");
  fs::create_symlink(a / "a.opt", a / "link.opt");
  PatternSet set;
  ASSERT_TRUE(loadPeepholePatterns(set, a));
  EXPECT_EQ(firstLines(set), (std::vector<std::string>{"dot", "Z", "a", "b", "x", "xx"}));
  EXPECT_EQ(set.window, 1u);

  auto b = dir("b");
  write(b / "c.opt", patternText("3", "first\nsecond"));
  write(b / "d.opt", patternText("9", "last"));
  // Loading into the same set sorts old and new together, so order 3 goes in front of the fives
  // and order 9 behind them.
  ASSERT_TRUE(loadPeepholePatterns(set, b));
  EXPECT_EQ(firstLines(set), (std::vector<std::string>{"first", "dot", "Z", "a", "b", "x", "xx", "last"}));
  // The window is the line count of the longest REPLACE, here the two lines of c.opt; a later
  // one-line rule does not lower it.
  EXPECT_EQ(set.window, 2u);

  auto c = dir("c");
  write(c / "e.opt", patternText("1", "short"));
  ASSERT_TRUE(loadPeepholePatterns(set, c));
  EXPECT_EQ(set.window, 2u);
}

TEST_F(PatternDirectory, MissingOrEmptyDirectoryLoadsNothing) {
  PatternSet set;
  // A missing directory counts as success with nothing loaded, just like an empty one.
  EXPECT_TRUE(loadPeepholePatterns(set, root_ / "missing"));
  EXPECT_TRUE(loadPeepholePatterns(set, dir("empty")));
  EXPECT_TRUE(set.patterns.empty());
  EXPECT_EQ(set.window, 0u);
}

TEST_F(PatternDirectory, SkipsFilesLargerThanOneMebibyte) {
  auto d = dir("big");
  std::string big = patternText("1", "big");
  // Pads the file to 1048577 bytes, one over the limit, while the second file ends at exactly
  // 1048576 and loads. Trailing line breaks do not spoil a rule, so size alone separates the two.
  big += std::string(1048576 - big.size() + 1, '\n');
  write(d / "big.opt", big);
  std::string fits = patternText("1", "fits");
  fits += std::string(1048576 - fits.size(), '\n');
  write(d / "fits.opt", fits);
  PatternSet set;
  ASSERT_TRUE(loadPeepholePatterns(set, d));
  EXPECT_EQ(firstLines(set), (std::vector<std::string>{"fits"}));
}

}  // namespace
}  // namespace mvn

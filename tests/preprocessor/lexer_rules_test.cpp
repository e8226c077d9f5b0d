/*
 * Tests the small matching rules that the lexer is built on, together with the building of the
 * list of include folders. The matchers take a text and a position and report whether, and over
 * what length, a rule applies there, so tables of short inputs with expected lengths cover them.
 * The folder tests feed search roots, made by hand or from the shipped architecture table, into
 * buildIncludeDirs and compare the order of the result.
 */
#include <gtest/gtest.h>

#include "preprocessor/preprocessor.h"

namespace mvn {
namespace {

// The length runs from the hash through the newline: in the second case "#LINE", tab, "7" and
// blank make 8, the quoted name 9 and "\r\n" 2, so 19. A marker without its newline does not
// match. 4294967295 is the largest 32-bit line number; one more is refused and not wrapped round
// to 0.
TEST(MatchLineMarker, Table) {
  struct Case {
    std::string_view text;
    bool matched;
    std::uint64_t length;
    std::uint32_t line;
    std::optional<std::string_view> file;
  };
  const Case cases[] = {
      {"#line 10\n", true, 9, 10, std::nullopt},
      {"#LINE\t7 \"a b.bas\"\r\n", true, 19, 7, "a b.bas"},
      {"#  line 3 \"x.bas\"\nrest", true, 18, 3, "x.bas"},
      {"#line 3 \"x.bas\"   \n", true, 19, 3, "x.bas"},
      {"#line 4294967295\n", true, 17, 4294967295u, std::nullopt},
      {"#line10\n", false, 0, 0, std::nullopt},
      {"#line 4294967296\n", false, 0, 0, std::nullopt},
      {"#line 5 foo\n", false, 0, 0, std::nullopt},
      {"#line 5 \"f\" foo\n", false, 0, 0, std::nullopt},
      {"#line 5", false, 0, 0, std::nullopt},
      {"#line 5 \"f\"", false, 0, 0, std::nullopt},
      {"#line 5\"f\"\n", false, 0, 0, std::nullopt},   // a quote needs a blank before it
      {"#line 5 \"unclosed\n", false, 0, 0, std::nullopt},
      {"#line \n", false, 0, 0, std::nullopt},
      {"#line", false, 0, 0, std::nullopt},
      {"line 5\n", false, 0, 0, std::nullopt},
      {"#lin 5\n", false, 0, 0, std::nullopt},
      {"#line 5\r", false, 0, 0, std::nullopt},
      // The file name search does not stop at a newline.
      {"#line 5 \"a\nb\"\n", true, 14, 5, "a\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto m = matchLineMarker(c.text, 0);
    EXPECT_EQ(m.matched, c.matched);
    // The other fields are checked only for a match, so the zeros in the failing rows are mere
    // fillers.
    if (!c.matched) continue;
    EXPECT_EQ(m.length, c.length);
    EXPECT_EQ(m.line, c.line);
    EXPECT_EQ(m.file, c.file);
  }
}

TEST(MatchLineMarker, AtPositionInsideText) {
  std::string_view text = "ld a, 1\n#line 20 \"lib.asm\"\nnop\n";
  // "ld a, 1" and its newline take 8 characters, so the marker starts at index 8. Adding the
  // length must land exactly on the next line.
  auto m = matchLineMarker(text, 8);
  ASSERT_TRUE(m.matched);
  EXPECT_EQ(m.line, 20u);
  EXPECT_EQ(text.substr(8 + m.length), "nop\n");
  // A position equal to the size is allowed and simply does not match.
  EXPECT_FALSE(matchLineMarker(text, text.size()).matched);
}

// The two words need blanks between them, and a newline does not count as one. Neither side may
// touch another word character: "end asm1" fails at its end and "xend asm" at its start, although
// matching begins at the "e".
TEST(MatchEndAsm, Table) {
  struct Case {
    std::string_view text;
    std::size_t pos;
    bool matched;
    std::uint64_t length;
  };
  const Case cases[] = {
      {"end asm", 0, true, 7},
      {"END   ASM\n", 0, true, 9},
      {"End\tAsm", 0, true, 7},
      {" nop\nend asm", 5, true, 7},
      {"endasm", 0, false, 0},
      {"end asm1", 0, false, 0},
      {"end asmx", 0, false, 0},
      {"xend asm", 1, false, 0},
      {"end\nasm", 0, false, 0},
      {"end", 0, false, 0},
      {"end ", 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto m = matchEndAsm(c.text, c.pos);
    EXPECT_EQ(m.matched, c.matched);
    if (c.matched) {
      EXPECT_EQ(m.length, c.length);
    }
  }
}

// The character before and the one after both decide: a letter, digit or underscore makes the
// keyword part of a longer word. "$" does not, so "rem" directly after "a$" counts.
TEST(MatchShortKeyword, Table) {
  struct Case {
    std::string_view text;
    std::size_t pos;
    bool matched;
  };
  const Case cases[] = {
      {"REM hello", 0, true}, {"rem.", 0, true},   {"x rem", 2, true},  {"rem", 0, true},
      {"_rem", 1, false},     {"rem_", 0, false},  {"rem1", 0, false},  {"remark", 0, false},
      {"a$rem", 2, true},     {"re", 0, false},    {"1rem", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(matchShortKeyword(c.text, c.pos, "rem"), c.matched);
  }
}

// A carriage return is a newline only together with the "\n" after it.
TEST(MatchNewline, Table) {
  EXPECT_EQ(matchNewline("\n", 0).length, 1u);
  EXPECT_EQ(matchNewline("\r\n", 0).length, 2u);
  EXPECT_FALSE(matchNewline("\r", 0).matched);
  EXPECT_FALSE(matchNewline("\rx", 0).matched);
  EXPECT_FALSE(matchNewline("", 0).matched);
}

// The numbers are match lengths, with 0 for no match. "0FFh" is 4 long as hex but 1 as decimal,
// and "101b" is 4 as binary but 3 as decimal, so a lexer has to prefer the longer forms or it
// would split them. A dot or exponent counts only with digits behind it: "1." and "1e+" both give
// 1.
TEST(NumberRules, Table) {
  struct Case {
    std::string_view text;
    std::size_t hex, bin, dec;
  };
  const Case cases[] = {
      {"$FF", 3, 0, 0},   {"0FFh", 4, 0, 1},  {"12H", 3, 0, 2},   {"$", 0, 0, 0},
      {"%101", 0, 4, 0},  {"101b", 0, 4, 3},  {"%", 0, 0, 0},     {"1.5", 0, 0, 3},
      {".5", 0, 0, 2},    {"1.", 0, 0, 1},    {"1e5", 0, 0, 3},   {"1e", 0, 0, 1},
      {"2E-3x", 0, 0, 4}, {"1e+", 0, 0, 1},   {"abc", 0, 0, 0},   {"12", 0, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(matchHexNumber(c.text, 0), c.hex);
    EXPECT_EQ(matchBinaryNumber(c.text, 0), c.bin);
    EXPECT_EQ(matchDecimalNumber(c.text, 0), c.dec);
  }
}

TEST(PpUnexpectedTokenMessage, QuotesTextAndBracketsKind) {
  EXPECT_EQ(ppUnexpectedTokenMessage("foo", "ID"), "Syntax error. Unexpected token 'foo' [ID]");
  EXPECT_EQ(ppUnexpectedTokenMessage("HL", "HL"), "Syntax error. Unexpected token 'HL' [HL]");
}

// Here zxnext inherits zx128k, which inherits zx48k, giving a chain of three; in the shipped table
// its folders go straight on to zx48k.
SearchRoots sampleRoots() {
  SearchRoots roots;
  roots.lib_root = "lib";
  roots.arch = "zx128k";
  roots.arch_names = {"zx128k", "zx48k", "zxnext"};
  roots.inherits = {{"zx128k", "zx48k"}, {"zxnext", "zx128k"}};
  roots.include_dirs = {"inc1", "inc2"};
  return roots;
}

TEST(BuildIncludeDirs, Table) {
  // The optional first folder leads the list when present. An empty arch means the target, and
  // every architecture in the chain adds stdlib before runtime, with the include folders last.
  struct Case {
    std::optional<std::string_view> first;
    std::string_view arch;
    std::vector<std::string> dirs;
  };
  const Case cases[] = {
      {"src", "",
       {"src", "lib/zx128k/stdlib", "lib/zx128k/runtime", "lib/zx48k/stdlib", "lib/zx48k/runtime", "inc1",
        "inc2"}},
      {std::nullopt, "zx48k", {"lib/zx48k/stdlib", "lib/zx48k/runtime", "inc1", "inc2"}},
      {std::nullopt, "zxnext",
       {"lib/zxnext/stdlib", "lib/zxnext/runtime", "lib/zx128k/stdlib", "lib/zx128k/runtime",
        "lib/zx48k/stdlib", "lib/zx48k/runtime", "inc1", "inc2"}},
      // An unknown architecture falls back to the target.
      {std::nullopt, "c64",
       {"lib/zx128k/stdlib", "lib/zx128k/runtime", "lib/zx48k/stdlib", "lib/zx48k/runtime", "inc1", "inc2"}},
  };
  auto roots = sampleRoots();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arch));
    EXPECT_EQ(buildIncludeDirs(roots, c.first, c.arch), c.dirs);
  }
}

// An unlisted name normally falls back to the target, but here the target is unlisted too, so only
// the include folders remain.
TEST(BuildIncludeDirs, TargetNotAnArchitectureAddsNoLibraryDirs) {
  auto roots = sampleRoots();
  roots.arch = "zx81sd";
  EXPECT_EQ(buildIncludeDirs(roots, std::nullopt, ""), (std::vector<std::string>{"inc1", "inc2"}));
}

TEST(BuildIncludeDirs, InheritanceCycleStopsAfterEightParents) {
  auto roots = sampleRoots();
  // Cleared so that the size below counts library folders alone.
  roots.include_dirs.clear();
  roots.inherits = {{"zx128k", "zx48k"}, {"zx48k", "zx128k"}};
  auto dirs = buildIncludeDirs(roots, std::nullopt, "");
  // The start and eight parents make nine steps, each adding stdlib and runtime, so 18 entries
  // with repeats kept.
  EXPECT_EQ(dirs.size(), 2u * 9u);
}

TEST(BuildIncludeDirs, ShippedArchitectureTable) {
  CompileOptions options;
  options.arch = "zxnext";
  auto table = loadArchTable(options);
  ASSERT_TRUE(table);
  auto dirs = buildIncludeDirs(makeSearchRoots(*table, options), std::nullopt, "");
  ASSERT_EQ(dirs.size(), 4u);
  // Only the endings are compared, since the library root depends on where the table was loaded
  // from.
  EXPECT_TRUE(dirs[0].ends_with("/zxnext/stdlib"));
  EXPECT_TRUE(dirs[1].ends_with("/zxnext/runtime"));
  EXPECT_TRUE(dirs[2].ends_with("/zx48k/stdlib"));
  EXPECT_TRUE(dirs[3].ends_with("/zx48k/runtime"));
}

// Every field gets a different value, so two swapped fields would show. The pair "a", "b" names no
// listed architecture and is copied all the same.
TEST(MakeSearchRoots, CopiesTableAndOptions) {
  ArchTable table;
  table.lib_root = "L";
  table.module_root = "M";
  table.names = {"zx48k"};
  table.inherits = {{"a", "b"}};
  CompileOptions options;
  options.arch = "zx48k";
  options.include_dirs = {"i"};
  options.user_module_dir = "u";
  options.module_dirs = {"m"};
  auto roots = makeSearchRoots(table, options);
  EXPECT_EQ(roots.lib_root, "L");
  EXPECT_EQ(roots.module_root, "M");
  EXPECT_EQ(roots.arch_names, std::vector<std::string>{"zx48k"});
  EXPECT_EQ(roots.inherits.size(), 1u);
  EXPECT_EQ(roots.arch, "zx48k");
  EXPECT_EQ(roots.include_dirs, std::vector<std::string>{"i"});
  EXPECT_EQ(roots.user_module_dir, "u");
  EXPECT_EQ(roots.module_dirs, std::vector<std::string>{"m"});
}

}  // namespace
}  // namespace mvn

// Random input for the pattern-file reader, the condition language, the line
// matcher and the expression evaluator: none may crash, hang or leak (the
// sanitizer build runs these too).
#include <gtest/gtest.h>

#include <random>

#include "optimizer/asm_line.h"
#include "optimizer/asm_values.h"
#include "optimizer/optimizer.h"

namespace mvn {
namespace {

// Tests give each instance a constant seed, and std::mt19937 yields the same sequence for the same
// seed, so a failing round fails again on the next run with the same standard library.
class Fuzz {
 public:
  explicit Fuzz(unsigned seed) : rng_(seed) {}

  // n must be at least 1. The distribution includes both bounds, hence n - 1; with n = 0 that
  // would wrap to the largest std::size_t.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  template <std::size_t N>
  std::string_view pick(const std::string_view (&items)[N]) {
    return items[below(N)];
  }

  // Text made of fragments that the grammars care about, with random bytes.
  std::string text(std::size_t maxPieces, std::span<const std::string_view> fragments) {
    std::string s;
    // The + 1 makes maxPieces itself reachable, and 0 gives an empty text.
    std::size_t n = below(maxPieces + 1);
    for (std::size_t i = 0; i < n; ++i) {
      // About one piece in eight is a single byte of any value, NUL and those above 127 included,
      // so the readers also meet bytes that no fragment contains.
      if (below(8) == 0)
        s += static_cast<char>(below(256));
      else
        s += fragments[below(fragments.size())];
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

constexpr std::string_view conditionFragments[] = {
    "(", ")", ",", " ", "\"", "\"\"", "$1", "$2", "$$x", "$", "==", "<>", "&&", "||", "IN", ".+", ".-", ".*", "./",
    "!", "+", "IS_REG8", "IS_REG16", "NEEDS", "OP1", "OP2", "LEN", "INSTR", "HIVAL", "LOVAL", "GVAL", "FLAGVAL",
    "IS_REQUIRED", "CTEST", "IS_INDIR", "HIREG", "LOREG", "IS_ASM", "IS_LABEL", "IS_IMMED", "a", "hl", "0x1F",
    "9223372036854775807", "-1", "ld a, (hl)", "\t", "()", "*UNKNOWN_1|2"};

// Both line endings appear, and openers without their closers. The last number is above the 64-bit
// range, so number reading has to cope with overflow.
constexpr std::string_view fileFragments[] = {
    "\n", "\r\n", "OLEVEL: 1", "OFLAG: 2", "olevel:3", "REPLACE {{", "WITH {{", "IF {{", "DEFINE {{", "}}", "{{",
    ";;", "ld $1, $2", "$1 = LOREG($2)", "$3 =", "IS_REG8($1)", "push $1", "pop $1", " ", "$$", "\"", ":",
    "OFLAG {{", "x", "99999999999999999999"};

constexpr std::string_view lineFragments[] = {"ld", " ", "a", ",", "$1", "$2", "$$", "(", ")", "\"", "\t", "hl",
                                              ":", "\n", "b", "$12"};

// Pieces are joined without separators, so operators and numbers run together: 9223372036854775807
// followed by 9 makes a literal too large for 64 bits.
constexpr std::string_view exprFragments[] = {"(", ")", "1", "0", "7", "-", "+", "~", "*", "**", "/", "//", "%",
                                              "<<", ">>", "|", "^", "&", ".", "e", "0x", "0b", "_", " ", "9",
                                              "9223372036854775807", "$", "h", "b"};

TEST(PeepholeFuzz, ConditionLanguage) {
  Fuzz fuzz(1);
  // $1 is bound to a whole instruction and $2 to a number, so that the functions of the language
  // get operands of both kinds.
  const PatternBindings bindings = {{"$1", "ld a, (hl)"}, {"$2", "5"}, {"$$x", ""}};
  for (int round = 0; round < 20000; ++round) {
    std::string expression = fuzz.text(24, conditionFragments);
    auto parsed = parsePatternCondition(expression);
    // Rejected text is a valid result; only what parses goes on to the tree, and only what builds
    // a tree is evaluated.
    if (!parsed.wellFormed) continue;
    auto tree = buildConditionTree(parsed.item);
    if (!tree) continue;
    std::uint32_t counter = 0;
    PatternEnvironment env{counter};
    (void)evalPatternCondition(*tree, env, bindings);
  }
}

// Files with the right skeleton and random blocks, so that many of them load and
// are then applied to lines.
std::string structuredFile(Fuzz& fuzz) {
  // One file in ten lacks this line. The levels stay within 0 to 2 because the reader test applies
  // patterns at level 2, where a higher one would not be tried.
  std::string file = fuzz.below(10) ? "OLEVEL: " + std::to_string(fuzz.below(3)) + "\n" : "";
  file += fuzz.below(10) ? "OFLAG: " + std::to_string(fuzz.below(5)) + "\n" : "";
  file += "REPLACE {{\n";
  // REPLACE gets one to three texts, WITH below none to two. A text can itself contain a newline,
  // so a block may hold more lines than the loop adds.
  for (std::size_t i = 1 + fuzz.below(3); i > 0; --i) file += fuzz.text(8, lineFragments) + "\n";
  file += "}}\nWITH {{\n";
  for (std::size_t i = fuzz.below(3); i > 0; --i) file += fuzz.text(8, lineFragments) + "\n";
  file += "}}\n";
  if (fuzz.below(2)) file += "IF {{\n" + fuzz.text(12, conditionFragments) + "\n}}\n";
  // No entry of lineFragments contains $9, so the defined name rarely meets a variable that
  // REPLACE captures.
  if (fuzz.below(3) == 0) file += "DEFINE {{\n$9 = " + fuzz.text(8, conditionFragments) + "\n}}\n";
  if (fuzz.below(4) == 0) file += fuzz.text(20, fileFragments);
  return file;
}

TEST(PeepholeFuzz, PatternFileReader) {
  Fuzz fuzz(2);
  const std::vector<std::string> input = {"ld a, b", "push hl", "pop hl", "ld b, a", "x:", "ld $1, $2", "", "\"\""};
  std::size_t loaded = 0;
  for (int round = 0; round < 20000; ++round) {
    // Odd rounds take a structured file, even rounds loose fragments that seldom form a whole
    // pattern.
    std::string file = round % 2 ? structuredFile(fuzz) : fuzz.text(60, fileFragments);
    auto pattern = readPeepholePattern(file);
    if (!pattern) continue;
    ++loaded;
    PatternSet set;
    // The window is the line count of this one pattern, and it has to be read before the next line
    // moves the pattern away.
    set.window = pattern->replace.size();
    set.patterns.push_back(std::move(*pattern));
    std::vector<std::string> lines;
    (void)appendLinesWithPeephole(2, lines, input, set, true);
  }
  EXPECT_GT(loaded, 1000u);  // the structured files must reach the matcher
}

TEST(PeepholeFuzz, LineMatcher) {
  Fuzz fuzz(3);
  for (int round = 0; round < 20000; ++round) {
    auto line = compilePatternLine(fuzz.text(10, lineFragments));
    // The matcher needs one slot for each distinct variable of the template.
    Captures captures(line.variables.size());
    (void)matchPatternLine(line.items, 0, fuzz.text(20, lineFragments), 0, captures);
  }
}

TEST(PeepholeFuzz, ExpressionsAndLines) {
  Fuzz fuzz(4);
  for (int round = 0; round < 20000; ++round) {
    std::string expression = fuzz.text(16, exprFragments);
    ExprCursor cursor{expression, 0};
    (void)evalIntExpr(cursor);
    (void)numericValue(expression);
    std::string line = fuzz.text(12, lineFragments) + fuzz.text(6, exprFragments);
    // The instruction parser is handed only lines with something besides blanks.
    if (line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    auto parsed = buildParsedInstruction(line);
    (void)registersRead(parsed);
    (void)registersWritten(parsed);
    (void)branchTarget(parsed);
  }
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Inputs that would take quadratic time in a plain reading of the format: each
// must finish at once.
TEST(PeepholeFuzz, LargePathologicalFilesFinish) {
  std::string quotes = "OLEVEL: 1\nOFLAG: 1\nREPLACE {{\nx" + std::string(400000, '"') + "\n}}\nWITH {{\n}}\n";
  EXPECT_TRUE(readPeepholePattern(quotes));
  std::string blocks = "OLEVEL: 1\nOFLAG: 1\nREPLACE {{\nnop\n}}\nWITH {{\n}}\n";
  // Every block name is new. Comparing each with all earlier ones would take about 1.8 billion
  // comparisons (60000 * 60000 / 2).
  for (int i = 0; i < 60000; ++i) blocks += "B" + std::to_string(i) + " {{\n}}\n";
  EXPECT_TRUE(readPeepholePattern(blocks));
  std::string defines = "OLEVEL: 1\nOFLAG: 1\nREPLACE {{\nnop\n}}\nWITH {{\n}}\nDEFINE {{\n";
  // The names run from $10 to $60009, each defined once, so a search through the earlier
  // definitions would grow in the same way.
  for (int i = 0; i < 60000; ++i) defines += "$" + std::to_string(i + 10) + " = a\n";
  EXPECT_TRUE(readPeepholePattern(defines));
  std::string variables = "OLEVEL: 1\nOFLAG: 1\nREPLACE {{\n";
  // One line with 60000 different variables makes the numbering of variables the costly part.
  for (int i = 0; i < 60000; ++i) variables += "$" + std::to_string(i) + " ";
  variables += "\n}}\nWITH {{\n}}\n";
  EXPECT_TRUE(readPeepholePattern(variables));
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Random lines through the whole block optimizer with patterns that ask for
// values, flags and liveness: every run ends, with a text or a pattern error.
TEST(Fuzz, BlockOptimizerRunsEnd) {
  constexpr std::string_view fragments[] = {
      "ld ", "a", "b", "hl", "ix", "(hl)", "(ix+3)", "(_x)", "(_x+1)", ", ", "jp ", "jr ", "nz, ", "z, ",
      "call ", "ret", "djnz ", "L1", "L2", "L1:", "L2:", "push ", "pop ", "ex ", "af, af'", "de, hl",
      "(sp), hl", "inc ", "dec ", "xor ", "or ", "and ", "sbc ", "adc ", "add ", "sub ", "cp ", "neg", "rr ",
      "rl ", "rra", "rrca", "exx", "in ", "out ", "(c)", "mul d, e", "5", "255", "-1", "2+3", "PROC", "ENDP",
      "LOCAL ", "; c", "#pragma opt require ", "##ASM0", "   ", "\t", "|", "*UNKNOWN_1", "$", "0x"};
  // The second pattern writes back the line it matched and the third swaps two lines. Neither
  // shortens the code, so either may match again after its own rewrite, and the optimizer has to
  // bound the repetition.
  const auto patterns = [] {
    std::vector<PeepholePattern> out;
    for (std::string_view t : {
             "OLEVEL: 3\nOFLAG: 1\nREPLACE {{\nld $1, $2\n}}\nWITH {{\n}}\nIF {{\n!IS_REQUIRED($1)\n}}\n",
             "OLEVEL: 3\nOFLAG: 2\nREPLACE {{\n$1 $2\n}}\nWITH {{\n$1 $2\n}}\nIF {{\nGVAL($2) == FLAGVAL(c)\n}}\n",
             "OLEVEL: 4\nOFLAG: 3\nREPLACE {{\n$1\n$2\n}}\nWITH {{\n$2\n$1\n}}\nIF {{\nIS_REQUIRED((hl))\n}}\n"})
      if (auto p = readPeepholePattern(t)) out.push_back(*p);
    return out;
  }();
  // The loop above leaves out a pattern that does not load; without this check the rounds would
  // run with fewer patterns unnoticed.
  ASSERT_EQ(patterns.size(), 3u);
  // The optimizer gets a pointer to this map, so it is declared outside the loop and outlives each
  // run. Its key is also one of the fragments.
  std::map<std::string, std::vector<std::string>, std::less<>> heldOut = {{"##ASM0", {"nop"}}};
  Fuzz fuzz(23);
  for (int round = 0; round < 80; ++round) {
    std::vector<std::string> lines;
    for (std::size_t n = fuzz.below(30); n > 0; --n) lines.push_back(fuzz.text(6, fragments));
    AsmOptimizer run;
    ASSERT_TRUE(resetAsmOptimizer(run));
    run.patterns = patterns;
    run.readAllLines = &heldOut;
    // The parity of the round sets Z80N and its remainder by 3 the level (3, 4 or 5), so six
    // rounds in a row cover all six combinations.
    run.z80n = round % 2 == 0;
    auto text = asmOptimize(run, lines, 3 + static_cast<unsigned>(round % 3));
    if (!text) {
      // Random lines may well define L1 twice, so these errors are accepted; another error fails
      // the test.
      EXPECT_TRUE(text.error() == ErrorCode::DuplicatedLabel || text.error() == ErrorCode::Invalid ||
                  text.error() == ErrorCode::UnboundVar)
          << errorName(text.error());
    }
  }
}

}  // namespace
}  // namespace mvn

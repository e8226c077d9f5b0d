// The patterns that take the place of the float store and push routines, run on
// the emulator before and after the rewrite with the runtime's own routines
// assembled in (binutils-z80): every register but R and PC, the compared memory
// and the pushed float must agree. A routine that uses the alternate registers
// as scratch leaves them undefined by its contract, so where the rewrite drops
// such a call they are not compared; nor is the byte in F's place of a pushed
// float, which means nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/error.h"
#include "common/text.h"
#include "harness/zx_machine.h"
#include "optimizer/optimizer.h"
#include "oracle_machine.h"
#include "support/test_support.h"

namespace mvn {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;


std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string runtimeFile(const std::string& name) {
  std::ifstream in(fs::path(MVN_SOURCE_ROOT) / "lib/zx48k/runtime" / name);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FloatPatternOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadPeepholePatterns(set_, fs::path(MVN_SOURCE_ROOT) / "arch/z80/peephole/opts"));
  }

  // The sample, a return, and the store and push routines; the assembler
  // takes the runtime's labels under names of its own syntax.
  std::vector<std::uint8_t> assemble(const Lines& lines, const std::string& name,
                                     const std::vector<std::string>& more = {}) {
    std::string text;
    for (const auto& l : lines) text += "\t" + l + "\n";
    text += "\tret\n";
    std::vector<std::string> files = {"storef.asm", "pushf.asm"};
    files.insert(files.end(), more.begin(), more.end());
    for (const auto& f : files)
      for (const auto& line : split(runtimeFile(f), '\n', true))
        if (!line.starts_with("#include")) text += line + "\n";
    return test::assembleOracleSample(replaceAll(text, ".core.", "core_"), name);
  }

  test::OracleOutcome run(const std::vector<std::uint8_t>& code, std::uint16_t flags) {
    return test::runOracleSample(code, flags, {.bufferSize = 96, .a = 0x8A, .hl = 0x7777});
  }

  PatternSet set_;
};

// Takes a pushed float off the stack into the compared memory at 0x9020, with
// the byte in F's place cleared.
const Lines popFloat = {"pop hl", "ld l, 0", "ld (0x9020), hl", "pop hl", "ld (0x9022), hl",
                        "pop hl", "ld (0x9024), hl"};

Lines withPop(Lines lines) {
  lines.insert(lines.end(), popFloat.begin(), popFloat.end());
  return lines;
}

TEST_F(FloatPatternOracle, RewritesKeepTheMachineState) {
  struct Case {
    std::string what;
    Lines before;
    bool alternatesKept;  // no call of the push routine is dropped
  };
  const Case cases[] = {
      {"store at a named location", {"var = 0x9008", "ld hl, var", "call .core.__STOREF"}, true},
      {"store at an offset label", {"var = 0x9008", "ld hl, var + 5", "call .core.__STOREF"}, true},
      {"store at a plain address", {"ld hl, 0x9010", "call .core.__STOREF"}, true},
      {"push from a named location", withPop({"var = 0x9008", "ld hl, var + 4", "call .core.__FP_PUSH_REV"}),
       false},
      {"push from a plain address", withPop({"ld hl, 0x9004", "call .core.__FP_PUSH_REV"}), false},
      {"store, then push the same", withPop({"var = 0x9008", "ld hl, var", "call .core.__STOREF", "ld hl, var + 4",
                                             "call .core.__FP_PUSH_REV"}),
       false},
      {"store, then push another", withPop({"var = 0x9008", "ld hl, var", "call .core.__STOREF", "ld hl, var + 9",
                                            "call .core.__FP_PUSH_REV"}),
       false},
      {"load, then push the same", withPop({"var = 0x9008", "ld a, (var)", "ld de, (var + 1)", "ld bc, (var + 3)",
                                            "ld hl, var + 4", "call .core.__FP_PUSH_REV"}),
       false},
      {"store, then load back", {"var = 0x9008", "ld hl, var", "call .core.__STOREF", "ld a, (var)",
                                 "ld de, (var + 1)", "ld bc, (var + 3)", "inc a"},
       true},
      {"store to ROM, then load back",
       {"ld hl, 100", "call .core.__STOREF", "ld a, (100)", "ld de, (100 + 1)", "ld bc, (100 + 3)"}, true},
      {"push from a named location, then pop", {"var = 0x9008", "ld hl, var + 4", "call .core.__FP_PUSH_REV",
                                                 "pop af", "pop de", "pop bc", "or a"},
       false},
      {"store, a label, then push", withPop({"var = 0x9008", "ld hl, var", "call .core.__STOREF", "here:",
                                             "ld hl, var + 4", "call .core.__FP_PUSH_REV"}),
       false},
  };
  for (const auto& c : cases) {
    Lines after;
    ASSERT_TRUE(appendLinesWithPeephole(2, after, c.before, set_, true));
    ASSERT_NE(after, c.before) << c.what << ": the sample no longer exercises a rewrite";
    std::string listing;
    for (const auto& l : after) listing += l + "\n";
    for (const auto& l : after) EXPECT_EQ(l.find("call"), std::string::npos) << c.what << "\n" << listing;
    auto codeBefore = assemble(c.before, "before");
    auto codeAfter = assemble(after, "after");
    for (std::uint16_t flags : {0x00, 0xFF, 0x41}) {
      auto a = run(codeBefore, flags);
      auto b = run(codeAfter, flags);
      EXPECT_EQ(a.regs.af, b.regs.af) << c.what << "\n" << listing;
      EXPECT_EQ(a.regs.bc, b.regs.bc) << c.what << "\n" << listing;
      EXPECT_EQ(a.regs.de, b.regs.de) << c.what << "\n" << listing;
      EXPECT_EQ(a.regs.hl, b.regs.hl) << c.what << "\n" << listing;
      EXPECT_EQ(a.regs.ix, b.regs.ix) << c.what;
      EXPECT_EQ(a.regs.iy, b.regs.iy) << c.what;
      EXPECT_EQ(a.regs.sp, b.regs.sp) << c.what;
      EXPECT_EQ(a.regs.af2, b.regs.af2) << c.what;
      if (c.alternatesKept) {
        EXPECT_EQ(a.regs.bc2, b.regs.bc2) << c.what;
        EXPECT_EQ(a.regs.de2, b.regs.de2) << c.what;
        EXPECT_EQ(a.regs.hl2, b.regs.hl2) << c.what;
      }
      EXPECT_EQ(a.memory, b.memory) << c.what << "\n" << listing;
    }
  }
}

// Where the registers may not hold the stored value the push stays a push
// from memory: after a label, after a store to a plain address.
TEST_F(FloatPatternOracle, NoRegisterPushWhereTheValueMayDiffer) {
  struct Sample {
    Lines lines;
    std::string kept;  // the load from memory that must stay
  };
  const Sample samples[] = {
      {{"ld hl, var", "call .core.__STOREF", "here:", "ld hl, var + 4", "call .core.__FP_PUSH_REV"},
       "ld hl, (var + 4 - 1)"},
      {{"ld hl, 100", "call .core.__STOREF", "ld hl, 100 + 4", "call .core.__FP_PUSH_REV"}, "ld hl, (100 + 4 - 1)"},
      {{"ld hl, 100", "call .core.__STOREF", "ld a, (100)", "ld de, (100 + 1)", "ld bc, (100 + 3)"}, "ld a, (100)"},
  };
  for (const auto& s : samples) {
    Lines after;
    ASSERT_TRUE(appendLinesWithPeephole(2, after, s.lines, set_, true));
    std::string listing;
    for (const auto& l : after) listing += l + "\n";
    EXPECT_EQ(std::count(after.begin(), after.end(), "push bc"), 0) << listing;
    EXPECT_NE(std::find(after.begin(), after.end(), s.kept), after.end()) << listing;
  }
}

// The five bytes of x as the compiler writes float constants (mantissa cut).
std::array<std::uint8_t, 5> floatBytes(double x) {
  std::array<std::uint8_t, 5> out{};
  if (x == 0.0) return out;
  int e = 0;
  double a = std::frexp(std::fabs(x), &e);
  out[0] = static_cast<std::uint8_t>(e + 128);
  auto m = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::ldexp(a, 32)) & 0x7FFFFFFFu);
  if (x < 0) m |= 0x80000000u;
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<std::uint8_t>(m >> (24 - 8 * i));
  return out;
}

std::string hexLine(const char* reg, unsigned value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "ld %s, 0%0*Xh", reg, digits, value);
  return text;
}

// A variable compared with a constant takes the bytes in place of the routine
// (any comparison with zero or a positive constant, equality with any): A must
// come out as the routine gives it for values on both sides of the constant, in
// every byte, equal to it, zero, negative and of another form.
TEST_F(FloatPatternOracle, ComparisonsWithAConstantGiveTheRoutinesAnswer) {
  using Bytes = std::array<std::uint8_t, 5>;
  const char* routines[][2] = {{".core.__LTF", "cmp/ltf.asm"}, {".core.__GTF", "cmp/gtf.asm"},
                               {".core.__LEF", "cmp/lef.asm"}, {".core.__GEF", "cmp/gef.asm"},
                               {".core.__EQF", "cmp/eqf.asm"}, {".core.__NEF", "cmp/nef.asm"}};
  int rewritten = 0;
  for (double c : {1000.0, 1.0, 0.5, 65535.5, 3.25e-20, 1.5e30, 0.0, -1.0, -1000.5}) {
    const Bytes k = floatBytes(c);
    std::vector<Bytes> values = {k, floatBytes(0), floatBytes(-c), floatBytes(c * 2), floatBytes(c / 2),
                                 floatBytes(-1e-30), {0x00, 0xFF, 0xFF, 0x00, 0x00}, {0x00, 0x12, 0, 0, 0},
                                 floatBytes(1), floatBytes(-1)};
    for (int at = 1; at < 5; ++at) {
      Bytes up = k, down = k;
      ++up[at];
      --down[at];
      values.push_back(up);
      values.push_back(down);
    }
    ASSERT_LE(values.size(), 40u);
    for (const auto& [label, file] : routines) {
      // One program for all the values, each answer stored in a byte of its own.
      Lines before = {"var = 0x9008"};
      for (std::size_t v = 0; v < values.size(); ++v) {
        for (int i = 0; i < 5; ++i) {
          before.push_back("ld a, " + std::to_string(values[v][i]));
          before.push_back("ld (var + " + std::to_string(i) + "), a");
        }
        Lines compare = {"ld hl, var + 4", "call .core.__FP_PUSH_REV", hexLine("a", k[0], 2),
                         hexLine("de", k[2] << 8 | k[1], 4), hexLine("bc", k[4] << 8 | k[3], 4),
                         std::string("call ") + label, "ld (" + std::to_string(0x9010 + v) + "), a"};
        before.insert(before.end(), compare.begin(), compare.end());
      }
      Lines after;
      ASSERT_TRUE(appendLinesWithPeephole(2, after, before, set_, true));
      std::string listing;
      for (const auto& l : after) listing += l + "\n";
      bool called = std::find(after.begin(), after.end(), std::string("call ") + label) != after.end();
      // Order against a negative constant keeps the routine; equality takes any.
      const std::string_view name(label);
      EXPECT_EQ(called, c < 0 && !name.ends_with("EQF") && !name.ends_with("NEF")) << listing;
      rewritten += !called;
      auto a = run(assemble(before, "before", {file, "cmp/cmpf.asm"}), 0x00);
      auto b = run(assemble(after, "after", {file, "cmp/cmpf.asm"}), 0x00);
      EXPECT_EQ(a.regs.af >> 8, b.regs.af >> 8) << label << " of " << c << "\n" << listing;
      EXPECT_EQ(a.regs.sp, b.regs.sp) << listing;
      EXPECT_EQ(a.memory, b.memory) << label << " of " << c << "\n" << listing;
    }
  }
  EXPECT_GT(rewritten, 0);
}

// Where the constant is negative, or not a constant, the call stays.
TEST_F(FloatPatternOracle, ComparisonsOutsideTheRuleKeepTheCall) {
  const Lines loads[] = {{"ld a, 081h", "ld de, 00080h", "ld bc, 00000h"},
                         {"ld a, (other)", "ld de, (other + 1)", "ld bc, (other + 3)"}};
  for (const auto& load : loads) {
    Lines before = {"ld hl, var + 4", "call .core.__FP_PUSH_REV"};
    before.insert(before.end(), load.begin(), load.end());
    before.push_back("call .core.__LTF");
    Lines after;
    ASSERT_TRUE(appendLinesWithPeephole(2, after, before, set_, true));
    EXPECT_EQ(after.back(), "call .core.__LTF");
  }
}

}  // namespace
}  // namespace mvn

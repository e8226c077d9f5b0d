// Each rewrite of the starter patterns must leave the machine in the same state:
// the code before and after the rewrite runs on the emulator from the same
// registers and memory, and every register (but R and PC) and the touched
// memory must agree afterwards.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "common/error.h"
#include "common/fs.h"
#include "common/text.h"
#include "harness/zx_machine.h"
#include "optimizer/optimizer.h"
#include "oracle_machine.h"

namespace mvn {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Every register pair but PC; R counts instructions and so differs by design.
constexpr std::uint16_t zx::Registers::*comparedPairs[] = {
    &zx::Registers::af,  &zx::Registers::bc,  &zx::Registers::de,  &zx::Registers::hl,
    &zx::Registers::af2, &zx::Registers::bc2, &zx::Registers::de2, &zx::Registers::hl2,
    &zx::Registers::ix,  &zx::Registers::iy,  &zx::Registers::sp};

class PeepholeOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadPeepholePatterns(set_, fs::path(MVN_SOURCE_ROOT) / "arch/z80/peephole/opts"));
  }

  std::vector<std::uint8_t> assemble(const Lines& lines, const std::string& name) {
    std::string text;
    for (const auto& l : lines) text += "\t" + l + "\n";
    return test::assembleOracleSample(text + "\tret\n", name);
  }

  test::OracleOutcome run(const std::vector<std::uint8_t>& code, std::uint16_t flags) {
    return test::runOracleSample(code, flags);
  }

  void expectSameEffect(const Lines& before, const std::string& what) {
    Lines after;
    ASSERT_TRUE(appendLinesWithPeephole(2, after, before, set_, true));
    ASSERT_NE(after, before) << what << ": the sample no longer exercises a rewrite";
    auto codeBefore = assemble(before, "before");
    auto codeAfter = assemble(after, "after");
    for (std::uint16_t flags : {0x00, 0xFF, 0x41, 0x80}) {
      auto a = run(codeBefore, flags);
      auto b = run(codeAfter, flags);
      for (auto pair : comparedPairs) EXPECT_EQ(a.regs.*pair, b.regs.*pair) << what;
      EXPECT_EQ(a.regs.i, b.regs.i) << what;
      EXPECT_EQ(a.memory, b.memory) << what;
    }
  }

  PatternSet set_;
};

TEST_F(PeepholeOracle, StarterRewritesKeepTheMachineState) {
  struct Case {
    std::string what;
    Lines before;
  };
  const Case cases[] = {
      {"load copied back", {"ld a, b", "ld b, a", "inc b"}},
      {"load copied back through h", {"ld h, e", "ld e, h", "ld (hl), e"}},
      {"jump to the next line", {"jp next", "next:", "inc a"}},
      {"relative jump to the next line", {"jr next", "next:", "dec c"}},
      {"push then pop", {"push hl", "pop hl", "ld (hl), l"}},
      {"push then pop af", {"push af", "pop af", "adc a, c"}},
      {"exchange twice", {"ex de, hl", "ex de, hl", "ld (hl), d"}},
      {"overwritten load", {"ld a, 5", "ld a, (hl)", "ld (bufferEnd), a"}},
      {"overwritten load from memory", {"ld c, (hl)", "ld c, b", "ld (hl), c"}},
      {"chain of rewrites", {"push de", "ld a, 1", "ld a, 2", "pop de", "ld (hl), a"}},
      {"reload of a stored pair", {"store = 0x9010", "ld (store), hl", "ld hl, (store)", "inc (hl)"}},
      {"reload of a stored byte", {"store = 0x9011", "ld (store), a", "ld a, (store)", "ld (hl), a"}},
      {"reload through an offset label", {"store = 0x9012", "ld (store + 1), de", "ld de, (store + 1)",
                                          "ld (hl), e"}},
      {"copy through the stack before a load", {"push hl", "pop de", "ld hl, 0x9010", "ld (hl), e", "inc hl",
                                                "ld (hl), d"}},
      {"pair loaded twice into HL then DE", {"store = 0x9014", "ld hl, (store)", "ld de, (store)", "inc de"}},
      {"pair loaded twice into DE then HL", {"store = 0x9016", "ld de, (store)", "ld hl, (store)", "inc hl"}},
  };
  for (std::string_view condition : {"z", "nz", "c", "nc", "po", "pe", "p", "m"}) {
    const std::string cc(condition);
    expectSameEffect({"jp " + cc + ", near", "jp far", "near:", "inc a", "far:", "ld (hl), a"},
                     "jump over jump on " + cc);
  }
  for (const auto& c : cases) {
    Lines before = c.before;
    for (auto& line : before)
      if (auto at = line.find("bufferEnd"); at != std::string::npos) line.replace(at, 9, "0x9010");
    expectSameEffect(before, c.what);
  }
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// The comparison must see a change of a single register or memory byte.
TEST_F(PeepholeOracle, SeesEveryDifference) {
  auto base = run(assemble({"ld a, 5"}, "a5"), 0);
  auto otherRegister = run(assemble({"ld a, 6"}, "a6"), 0);
  auto otherMemory = run(assemble({"ld a, 5", "ld (0x9001), a"}, "m"), 0);
  EXPECT_NE(base.regs.af, otherRegister.regs.af);
  EXPECT_NE(base.memory, otherMemory.memory);
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Random straight-line code from a vocabulary that the starter patterns touch:
// whatever they rewrite must leave the same machine state.
TEST_F(PeepholeOracle, RandomCodeKeepsTheMachineState) {
  const std::string_view r8[] = {"a", "b", "c", "d", "e", "h", "l"};
  const std::string_view r16[] = {"af", "bc", "de", "hl"};
  std::mt19937 rng(7);
  auto pick = [&](auto& items) { return std::string(items[rng() % std::size(items)]); };
  int rewritten = 0;
  for (int program = 0; program < 60; ++program) {
    Lines lines = {"ld hl, 0x9004"};
    int pushed = 0, label = 0;
    for (int n = 6 + static_cast<int>(rng() % 10); n > 0; --n) {
      switch (rng() % 9) {
        case 0: lines.push_back("ld " + pick(r8) + ", " + pick(r8)); break;
        case 1: lines.push_back("ld " + pick(r8) + ", " + std::to_string(rng() % 256)); break;
        case 2: lines.push_back("ld " + pick(r8) + ", (hl)"); break;
        case 3: lines.push_back("ld (hl), " + pick(r8)); break;
        case 4:
          lines.push_back("push " + pick(r16));
          ++pushed;
          break;
        case 5:
          if (pushed > 0) {
            lines.push_back("pop " + pick(r16));
            --pushed;
          }
          break;
        case 6: lines.push_back("ex de, hl"); break;
        case 7: {
          std::string name = "L" + std::to_string(label++);
          lines.push_back((rng() % 2 ? "jp " : "jr ") + name);
          lines.push_back(name + ":");
          break;
        }
        case 8: lines.push_back(rng() % 2 ? "inc " + pick(r8) : "add a, " + pick(r8)); break;
      }
      // Keep HL inside the buffer so that every run touches the same memory.
      if (lines.back() == "ex de, hl" || lines.back().starts_with("ld h") || lines.back().starts_with("ld l") ||
          lines.back().starts_with("inc h") || lines.back().starts_with("inc l") || lines.back().starts_with("pop hl"))
        lines.push_back("ld hl, 0x9004");
    }
    while (pushed-- > 0) lines.push_back("pop " + pick(r16));
    lines.push_back("ld (0x9010), a");
    Lines after;
    ASSERT_TRUE(appendLinesWithPeephole(2, after, lines, set_, true));
    if (after == lines) continue;
    ++rewritten;
    auto before = run(assemble(lines, "before"), 0x41);
    auto optimized = run(assemble(after, "after"), 0x41);
    std::string listing;
    for (const auto& l : lines) listing += l + "\n";
    for (auto pair : comparedPairs) EXPECT_EQ(before.regs.*pair, optimized.regs.*pair) << listing;
    EXPECT_EQ(before.memory, optimized.memory) << listing;
  }
  EXPECT_GT(rewritten, 20);
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Patterns of level 3 and above that lean on the tracked values, flags and
// liveness: each rewrite is right only when what the block optimizer knows is.
constexpr std::string_view blockPatterns[] = {
    // A load whose register is overwritten before it is read.
    "OLEVEL: 3\nOFLAG: 1\nREPLACE {{\nld $1, $2\n}}\nWITH {{\n}}\nIF {{\nIS_REG8($1) && !IS_REQUIRED($1)\n}}\n",
    // A load of the value the register already holds.
    "OLEVEL: 3\nOFLAG: 2\nREPLACE {{\nld $1, $2\n}}\nWITH {{\n}}\nIF {{\nIS_REG8($1) && GVAL($1) == GVAL($2)\n}}\n",
    // A conditional jump whose flag is known.
    "OLEVEL: 3\nOFLAG: 3\nREPLACE {{\njp z, $1\n}}\nWITH {{\n}}\nIF {{\nFLAGVAL(z) == 0\n}}\n",
    "OLEVEL: 3\nOFLAG: 4\nREPLACE {{\njp nz, $1\n}}\nWITH {{\njp $1\n}}\nIF {{\nFLAGVAL(z) == 0\n}}\n",
    "OLEVEL: 3\nOFLAG: 5\nREPLACE {{\njp nc, $1\n}}\nWITH {{\n}}\nIF {{\nFLAGVAL(c) == 1\n}}\n",
    // A zero load that may clobber the flags when nobody reads them.
    "OLEVEL: 3\nOFLAG: 6\nREPLACE {{\nld a, 0\n}}\nWITH {{\nxor a\n}}\nIF {{\n!IS_REQUIRED(f)\n}}\n",
    // A store to memory that is stored again before it is read.
    "OLEVEL: 3\nOFLAG: 7\nREPLACE {{\nld (hl), $1\n}}\nWITH {{\n}}\nIF {{\n!IS_REQUIRED((hl))\n}}\n",
    // A flag test whose outcome is known.
    "OLEVEL: 4\nOFLAG: 8\nREPLACE {{\nor a\n}}\nWITH {{\n}}\nIF {{\nFLAGVAL(z) == 1 && GVAL(a) == 0 && FLAGVAL(c) == 0\n}}\n",
};

class BlockOracle : public PeepholeOracle {
 protected:
  void SetUp() override {
    PeepholeOracle::SetUp();
    for (auto text : blockPatterns) {
      auto pattern = readPeepholePattern(text);
      ASSERT_TRUE(pattern) << text;
      blockSet_.patterns.push_back(*pattern);
    }
    // The pattern files' own block-level rules are proven the same way.
    for (const auto& pattern : set_.patterns)
      if (pattern.level >= 3) blockSet_.patterns.push_back(pattern);
  }

  Lines optimize(Lines lines, unsigned level) {
    AsmOptimizer run;
    EXPECT_TRUE(resetAsmOptimizer(run));
    run.patterns = blockSet_.patterns;
    auto text = asmOptimize(run, lines, level);
    EXPECT_TRUE(text) << (text ? "" : errorName(text.error()));
    return text ? split(*text, '\n', true) : Lines{};
  }

  // Runs the program before and after at each block level; true when some
  // level rewrote it.
  bool expectSameRun(const Lines& program, const std::string& what) {
    bool changed = false;
    auto before = assemble(program, "before");
    for (unsigned level : {3u, 4u}) {
      Lines after = optimize(program, level);
      if (after == program) continue;
      changed = true;
      auto optimized = assemble(after, "after");
      std::string listing;
      for (const auto& l : program) listing += l + "\n";
      listing += "-- at -O" + std::to_string(level) + " --\n";
      for (const auto& l : after) listing += l + "\n";
      for (std::uint16_t flags : {0x00, 0x41}) {
        auto a = run(before, flags);
        auto b = run(optimized, flags);
        for (auto pair : comparedPairs) EXPECT_EQ(a.regs.*pair, b.regs.*pair) << what << "\n" << listing;
        EXPECT_EQ(a.memory, b.memory) << what << "\n" << listing;
      }
    }
    return changed;
  }

  PatternSet blockSet_;
};

TEST_F(BlockOracle, HandWrittenProgramsKeepTheMachineState) {
  struct Case {
    std::string what;
    Lines program;
  };
  const Case cases[] = {
      {"dead load before a branch", {"ld b, 1", "ld b, 2", "jp nz, L1", "inc b", "L1:", "ld (0x9010), a"}},
      {"load read after a branch", {"ld b, 7", "or a", "jp z, L1", "ld b, 3", "L1:", "ld a, b"}},
      {"known zero flag", {"xor a", "jp z, L1", "ld a, 5", "L1:", "jp nz, L2", "inc a", "L2:", "ld (0x9011), a"}},
      {"known carry", {"scf", "jp nc, L1", "ld a, 9", "L1:", "ld (0x9012), a"}},
      {"value kept in a callee", {"ld b, 5", "call S", "ld a, b", "ld (0x9013), a", "ret", "S:", "ld c, b", "ret"}},
      {"callee overwrites", {"ld c, 5", "call S", "ld a, c", "ld (0x9013), a", "ret", "S:", "ld c, 1", "ret"}},
      {"loop keeps its counter", {"ld b, 3", "xor a", "Loop:", "add a, b", "djnz Loop", "ld b, 0", "ld (0x9014), a"}},
      {"flags live at the end", {"cp 7", "ld a, 0"}},
      {"flags dead before a compare", {"ld a, 0", "cp 3", "ld (0x9015), a"}},
      {"memory stored twice", {"ld (hl), 1", "ld (hl), 2"}},
      {"memory stored then read", {"ld (hl), 1", "ld a, (hl)", "ld (hl), 2", "ld (0x9016), a"}},
      {"memory read through another pointer", {"ld d, h", "ld e, l", "ld (hl), 1", "ld a, (de)", "ld (hl), 2",
                                               "ld (0x9017), a"}},
      {"value seen through a second pointer", {"ld d, h", "ld e, l", "ld a, 1", "ld (hl), a", "ld a, 7",
                                               "ld (de), a", "ld a, (hl)", "ld (0x9018), a"}},
      {"merge of two known values", {"or a", "jp z, L1", "ld a, 4", "jp L2", "L1:", "ld a, 4", "L2:", "ld a, 4",
                                     "ld (0x9019), a"}},
      {"merge of two different values", {"or a", "jp z, L1", "ld a, 4", "jp L2", "L1:", "ld a, 5", "L2:",
                                         "ld a, 4", "ld (0x9019), a"}},
      {"threaded jump", {"or a", "jp nz, L1", "inc a", "L1:", "jp L2", "inc a", "L2:", "ld (0x901A), a"}},
      {"boolean test, flags written on both ways",
       {"cp 3", "sbc a, a", "or a", "jp z, L1", "inc b", "cp 1", "jp L2", "L1:", "cp 2", "L2:", "ld (0x901B), a"}},
      {"boolean test, jump on non-zero", {"cp 3", "sbc a, a", "or a", "jp nz, L1", "inc a", "L1:", "add a, 1",
                                          "ld (0x901B), a"}},
      {"boolean test, carry read after the jump", {"cp 3", "sbc a, a", "or a", "jp z, L1", "L1:", "rla",
                                                   "ld (0x901B), a"}},
      {"boolean test, flags live at the end", {"cp 3", "sbc a, a", "or a", "jp nz, L1", "ld b, a", "L1:"}},
      {"reload of a stored byte", {"_v = 0x9010", "ld a, 5", "ld (_v), a", "ld b, 3", "ld a, (_v)",
                                   "ld (0x9011), a"}},
      {"reload after a store through a pointer", {"_v = 0x9010", "ld hl, _v - 1", "inc hl", "ld a, 5", "ld (_v), a",
                                                  "ld (hl), 7", "ld a, (_v)", "ld (0x9011), a"}},
      {"reload after a store into its high byte", {"_w = 0x9012", "ld hl, 0x1234", "ld (_w), hl", "ld a, 9",
                                                   "ld (_w + 1), a", "ld hl, (_w)", "ld (0x9014), hl"}},
      {"reload of a stored pair past a BASIC line", {"_w = 0x9012", "ld hl, (_w)", "inc hl", "ld (_w), hl",
                                                     ".LABEL._20:", "ld de, 3", "ld hl, (_w)", "add hl, de",
                                                     "ld (0x9014), hl"}},
      {"reload of a frame slot", {"ld ix, 0x9008", "ld a, (ix+2)", "inc a", "ld (ix+2), a", "ld b, a",
                                  "ld a, (ix+2)", "ld (0x9011), a"}},
      {"store into ROM read back", {"ld a, 5", "ld (100), a", "ld a, (100)", "ld (0x9011), a"}},
      {"pair copied from the pair that holds the location", {"_w = 0x9012", "ld hl, (_w)", "inc hl", "ld (_w), hl",
                                                             "ld de, (_w)", "ld bc, (_w)", "ld (0x9014), de",
                                                             "ld (0x9016), bc"}},
      {"pair reloaded from a copy", {"_w = 0x9012", "ld de, (0x9006)", "ld (_w), de", "ld hl, (_w)",
                                     "ld (0x9014), hl"}},
      {"pair copied through the stack", {"ld hl, (0x9004)", "push hl", "pop de", "push de", "pop bc",
                                         "ld (0x9014), bc"}},
      {"byte equal to its frame slot on both ways in", {"ld ix, 0x9008", "ld a, (hl)", "ld (ix+1), a", "cp 3",
                                                         "jp z, L1", "ld a, 7", "ld (ix+1), a", "L1:", "inc b",
                                                         "ld a, (ix+1)", "ld (0x9011), a"}},
      {"byte equal to its frame slot on one way in", {"ld ix, 0x9008", "ld a, (hl)", "ld (ix+1), a", "cp 3",
                                                      "jp z, L1", "ld a, 7", "L1:", "inc b", "ld a, (ix+1)",
                                                      "ld (0x9011), a"}},
      {"store of the value already there", {"_v = 0x9010", "ld a, (_v)", "inc b", "ld (_v), a", "ld hl, (_v)",
                                             "ld (_v), hl", "ld (0x9011), a"}},
      {"store after a write through a pointer", {"_v = 0x9010", "ld a, (_v)", "ld hl, _v - 1", "inc hl", "ld (hl), 3",
                                                 "ld (_v), a", "ld (0x9011), a"}},
      {"relative jump into straight code", {"ld d, 5", "cp 3", "jr nz, $+4", "ld d, 0", "ld b, d", "ld c, d",
                                             "ld (0x9012), bc", "ld bc, 0", "ld (0x9014), bc"}},
      {"constant already held", {"ld de, 3", "ld hl, 7", "add hl, de", "ld de, 3", "add hl, de", "ld (0x9014), hl"}},
      {"line label jumped to from elsewhere", {"ld a, 5", "ld (0x9011), a", "or a", "jp nz, .LABEL._30",
                                               ".LABEL._20:", "ld a, 6", ".LABEL._30:", "ld a, 5",
                                               "ld (0x9012), a"}},
      // Counted loops as the code generator writes them: the counter stored at
      // the end of the body, reloaded for the test and at the top of the body.
      {"counter kept in HL around its loop", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "jp LT", "LB:",
                                              "ld hl, (_k)", "inc hl", "ld (_k), hl", "LT:", "ld hl, (_k)",
                                              "ld de, 65531", "add hl, de", "jp nc, LB", "xor a", "ld de, 0",
                                              "ld hl, (_k)", "ld (0x9014), hl"}},
      {"counter loop whose sum is read after it", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "jp LT", "LB:",
                                                   "ld hl, (_k)", "inc hl", "ld (_k), hl", "LT:", "ld hl, (_k)",
                                                   "ld de, 65531", "add hl, de", "jp nc, LB", "xor a", "ld de, 0",
                                                   "ld (0x9014), hl"}},
      {"counter loop whose zero flag is read after it", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "jp LT", "LB:",
                                                         "ld hl, (_k)", "inc hl", "ld (_k), hl", "LT:",
                                                         "ld hl, (_k)", "ld de, 65531", "add hl, de", "jp nc, LB",
                                                         "ld a, 1", "jp z, LZ", "ld a, 2", "LZ:", "ld de, 0",
                                                         "ld hl, (_k)", "ld (0x9014), hl", "ld (0x9016), a",
                                                         "xor a"}},
      {"counter loop whose carry is read after it", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "jp LT", "LB:",
                                                     "ld hl, (_k)", "inc hl", "ld (_k), hl", "LT:", "ld hl, (_k)",
                                                     "ld de, 65531", "add hl, de", "jp c, LX", "jp LB", "LX:",
                                                     "ld a, 1", "jp c, LC", "ld a, 2", "LC:", "ld (0x9016), a",
                                                     "ld de, 0", "ld hl, (_k)", "ld (0x9014), hl", "xor a"}},
      {"counter loop whose DE is read after it", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "jp LT", "LB:",
                                                  "ld hl, (_k)", "inc hl", "ld (_k), hl", "LT:", "ld hl, (_k)",
                                                  "ld de, 65531", "add hl, de", "jp nc, LB", "ld (0x9016), de",
                                                  "xor a", "ld de, 0", "ld hl, (_k)", "ld (0x9014), hl"}},
      {"counter loop whose A is read after it", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "jp LT", "LB:",
                                                 "ld hl, (_k)", "inc hl", "ld (_k), hl", "LT:", "ld hl, (_k)",
                                                 "ld de, 65531", "add hl, de", "jp nc, LB", "ld (0x9016), a",
                                                 "xor a", "ld de, 0", "ld hl, (_k)", "ld (0x9014), hl"}},
      {"counter written through a pointer in its loop", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "jp LT", "LB:",
                                                         "ld hl, (_k)", "inc hl", "ld (_k), hl", "ld de, _k",
                                                         "ld a, l", "add a, 3", "ld (de), a", "LT:", "ld hl, (_k)",
                                                         "ld de, 65516", "add hl, de", "jp nc, LB", "xor a",
                                                         "ld de, 0", "ld hl, (_k)", "ld (0x9014), hl"}},
      {"counter written by a routine the loop calls", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "jp LT", "LB:",
                                                       "ld hl, (_k)", "inc hl", "ld (_k), hl", "call LS", "LT:",
                                                       "ld hl, (_k)", "ld de, 65516", "add hl, de", "jp nc, LB",
                                                       "xor a", "ld de, 0", "ld hl, (_k)", "ld (0x9014), hl",
                                                       "ret", "LS:", "ld hl, _k", "inc (hl)", "inc (hl)", "ret"}},
      {"counter loop calling a subroutine", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "jp LT", "LB:",
                                             "ld hl, (_k)", "inc hl", "ld (_k), hl", "call LS", "LT:", "ld hl, (_k)",
                                             "ld de, 65531", "add hl, de", "jp nc, LB", "xor a", "ld de, 0",
                                             "ld hl, (_k)", "ld (0x9014), hl", "ret", "LS:", "ld b, 3", "ret"}},
      {"counter loop calling a subroutine that reads A", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "jp LT", "LB:",
                                                          "ld hl, (_k)", "inc hl", "ld (_k), hl", "call LS", "LT:",
                                                          "ld hl, (_k)", "ld de, 65531", "add hl, de", "jp nc, LB",
                                                          "xor a", "ld de, 0", "ld hl, (_k)", "ld (0x9014), hl",
                                                          "ret", "LS:", "ld (0x9016), a", "ret"}},
      {"counter loop calling a subroutine that saves AF", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "jp LT", "LB:",
                                                           "ld hl, (_k)", "inc hl", "ld (_k), hl", "call LS", "LT:",
                                                           "ld hl, (_k)", "ld de, 65531", "add hl, de", "jp nc, LB",
                                                           "xor a", "ld de, 0", "ld hl, (_k)", "ld (0x9014), hl",
                                                           "ret", "LS:", "push af", "pop bc", "ld (0x9016), bc",
                                                           "ret"}},
      {"loop head also entered with another value", {"_k = 0x9010", "ld hl, 1", "ld (_k), hl", "cp 3", "jp z, LB",
                                                     "ld hl, 3", "jp LT", "LB:", "ld hl, (_k)", "inc hl",
                                                     "ld (_k), hl", "LT:", "ld hl, (_k)", "ld de, 65531",
                                                     "add hl, de", "jp nc, LB", "xor a", "ld de, 0", "ld hl, (_k)",
                                                     "ld (0x9014), hl"}},
      {"loop head entered through its address", {"_k = 0x9010", "ld hl, LT", "push hl", "ld hl, 1", "ld (_k), hl",
                                                 "ld hl, 3", "ret", "LB:", "ld hl, (_k)", "inc hl", "ld (_k), hl",
                                                 "LT:", "ld hl, (_k)", "ld de, 65531", "add hl, de", "jp nc, LB",
                                                 "xor a", "ld de, 0", "ld hl, (_k)", "ld (0x9014), hl"}},
      {"byte counter kept in A around its loop", {"_l = 0x9011", "ld a, 1", "ld (_l), a", "jp LT", "LB:",
                                                  "ld hl, 0x9000", "ld (hl), a", "ld a, (_l)", "inc a",
                                                  "ld (_l), a", "LT:", "ld a, (_l)", "cp 6", "jp c, LB",
                                                  "ld (0x9012), a"}},
      {"byte counter stored over through a pointer", {"_l = 0x9011", "ld a, 1", "ld (_l), a", "jp LT", "LB:",
                                                      "ld hl, _l", "ld (hl), 6", "ld a, (_l)", "inc a",
                                                      "ld (_l), a", "LT:", "ld a, (_l)", "cp 6", "jp c, LB",
                                                      "ld (0x9012), a"}},
  };
  int changed = 0;
  for (const auto& c : cases) changed += expectSameRun(c.program, c.what);
  EXPECT_GT(changed, 8);
}

// Random programs with forward branches, a counted loop and calls. The
// programs come from one stream of random numbers; each case runs one block of
// them, so that the blocks run side by side.
class RandomBlockOracle : public BlockOracle, public ::testing::WithParamInterface<int> {};

constexpr int kRandomProgramBlocks = 4;

TEST_P(RandomBlockOracle, RandomBranchyCodeKeepsTheMachineState) {
  const std::string_view r8[] = {"a", "b", "c", "d", "e"};
  const std::string_view conditions[] = {"z", "nz", "c", "nc"};
  std::mt19937 rng(11);
  auto pick = [&](auto& items) { return std::string(items[rng() % std::size(items)]); };
  constexpr int kPrograms = 120;
  const int block = GetParam();
  int changed = 0;
  for (int program = 0; program < kPrograms; ++program) {
    // HL, DE and IX point into the compared buffer, DE possibly at HL's byte.
    Lines main = {"ld hl, 0x9004", rng() % 2 ? "ld de, 0x9004" : "ld de, 0x9006", "ld ix, 0x9000"}, subs;
    int label = 0, pendingLabels = 0;
    auto straight = [&](Lines& out) {
      switch (rng() % 16) {
        case 0: out.push_back("ld " + pick(r8) + ", " + pick(r8)); break;
        case 1: out.push_back("ld " + pick(r8) + ", " + std::to_string(rng() % 4)); break;
        case 2: out.push_back("ld " + pick(r8) + ", (hl)"); break;
        case 3: out.push_back("ld (hl), " + pick(r8)); break;
        case 4: out.push_back(rng() % 2 ? "xor a" : "or a"); break;
        case 5: out.push_back("cp " + std::to_string(rng() % 4)); break;
        case 6: out.push_back((rng() % 2 ? "inc " : "dec ") + pick(r8)); break;
        case 7: out.push_back("ld a, 0"); break;
        case 8: out.push_back(rng() % 2 ? "scf" : "add a, " + pick(r8)); break;
        case 9: out.push_back("ld (hl), " + std::to_string(rng() % 4)); break;
        case 10: out.push_back(rng() % 2 ? "ld (0x9008), a" : "ld a, (0x9008)"); break;
        case 11: out.push_back(rng() % 2 ? "ld (ix+1), " + pick(r8) : "ld " + pick(r8) + ", (ix+1)"); break;
        case 12: out.push_back(rng() % 2 ? "inc (hl)" : "ld (de), a"); break;
        case 13:
          out.push_back("push bc");
          out.push_back("ld " + pick(r8) + ", " + std::to_string(rng() % 4));
          out.push_back(rng() % 2 ? "pop bc" : "pop de");
          break;
        case 14: out.push_back(rng() % 2 ? "ld (0x900A), hl" : "ld bc, (0x9009)"); break;
        case 15: out.push_back(rng() % 2 ? "rra" : "sbc a, " + pick(r8)); break;
      }
    };
    for (int n = 8 + static_cast<int>(rng() % 12); n > 0; --n) {
      switch (rng() % 6) {
        case 0:
          main.push_back("jp " + pick(conditions) + ", L" + std::to_string(label + pendingLabels));
          ++pendingLabels;
          break;
        case 1:
          if (pendingLabels > 0) {
            main.push_back("L" + std::to_string(label++) + ":");
            --pendingLabels;
          }
          break;
        case 2: {
          std::string name = "S" + std::to_string(subs.size());
          main.push_back("call " + name);
          subs.push_back(name + ":");
          for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) straight(subs);
          subs.push_back("ret");
          break;
        }
        case 3: {
          std::string name = "D" + std::to_string(program) + "_" + std::to_string(n);
          main.push_back("ld b, " + std::to_string(1 + rng() % 3));
          main.push_back(name + ":");
          main.push_back("add a, c");
          main.push_back("djnz " + name);
          break;
        }
        default: straight(main); break;
      }
    }
    while (pendingLabels-- > 0) main.push_back("L" + std::to_string(label++) + ":");
    main.push_back("ld (0x9010), a");
    main.push_back("ret");
    // Subroutines use labels of their own kind only.
    for (auto& l : subs) main.push_back(l);
    if (program * kRandomProgramBlocks / kPrograms == block)
      changed += expectSameRun(main, "program " + std::to_string(program));
  }
  EXPECT_GT(changed, 3);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RandomBlockOracle, ::testing::Range(0, kRandomProgramBlocks));

}  // namespace
}  // namespace mvn

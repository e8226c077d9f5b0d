// The zxnext patterns, proven on the headless Next: each program runs before
// and after the block optimizer rewrote it with them (code assembled by
// binutils-z80 in Z80N mode), from the same registers and memory, and every
// register (but R and PC) and the compared memory must agree. Each rewrite
// must also happen where the pattern is meant to apply, and not where the
// registers or flags it changes are read afterwards.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "asm_image.h"
#include "common/fs.h"
#include "common/text.h"
#include "harness/zx_machine.h"
#include "optimizer/optimizer.h"

namespace mvn {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr std::uint16_t kBuffer = 0x9000;
constexpr std::uint16_t zx::Registers::*comparedPairs[] = {
    &zx::Registers::af,  &zx::Registers::bc,  &zx::Registers::de,  &zx::Registers::hl,
    &zx::Registers::af2, &zx::Registers::bc2, &zx::Registers::de2, &zx::Registers::hl2,
    &zx::Registers::ix,  &zx::Registers::iy,  &zx::Registers::sp};

class NextPatternOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadPeepholePatterns(set_, fs::path(MVN_SOURCE_ROOT) / "arch/zxnext/peephole/opts"));
    ASSERT_FALSE(set_.patterns.empty());
  }

  std::vector<std::uint8_t> assemble(const Lines& lines, const std::string& name) {
    std::string text;
    for (const auto& l : lines) text += (l.ends_with(':') ? "" : "\t") + l + "\n";
    text += "\tret\n";
    test::ScratchDir dir;
    std::string log;
    auto bytes = test::assembleZ80(dir, text, log, {.linkAt = 0x8000, .z80n = true});
    EXPECT_FALSE(bytes.empty()) << name << ": " << log << "\n" << text;
    return bytes;
  }

  struct Outcome {
    zx::Registers regs;
    std::vector<std::uint8_t> memory;
  };

  Outcome run(const std::vector<std::uint8_t>& code, std::uint16_t af) {
    auto machine = zx::Machine::create(zx::Model::Next);
    EXPECT_TRUE(machine);
    if (!machine) return {};
    auto& m = **machine;
    std::vector<std::uint8_t> buffer(32);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(0x93 + 37 * i);
    EXPECT_TRUE(m.loadBinary(0x8000, code));
    EXPECT_TRUE(m.loadBinary(kBuffer, buffer));
    zx::Registers r = m.registers();
    r.af = af;
    r.de = 0x2468, r.hl = 0x9ABC, r.ix = 0x3579;
    r.af2 = 0x0102, r.bc2 = 0x0304, r.de2 = 0x0506, r.hl2 = 0x0708;
    r.sp = 0xF000;
    r.iff1 = r.iff2 = false;
    m.setRegisters(r);
    m.callAt(0x8000);  // BC = $8000
    auto result = m.run({.maxFrames = 3});
    EXPECT_EQ(result.reason, zx::StopReason::Returned);
    return {m.registers(), m.readMemory(kBuffer, buffer.size())};
  }

  Lines optimize(Lines lines) {
    AsmOptimizer run;
    EXPECT_TRUE(resetAsmOptimizer(run));
    run.patterns = set_.patterns;
    run.z80n = true;
    auto text = asmOptimize(run, lines, 3);
    EXPECT_TRUE(text);
    return text ? split(*text, '\n', true) : Lines{};
  }

  // Runs the program before and after; returns the optimized lines.
  Lines expectSameRun(const Lines& program, const std::string& what) {
    Lines after = optimize(program);
    std::string listing;
    for (const auto& l : program) listing += l + "\n";
    listing += "-- after --\n";
    for (const auto& l : after) listing += l + "\n";
    auto before = assemble(program, "before");
    auto optimized = assemble(after, "after");
    // The compile's own assembler must take the rewritten lines, with the same bytes.
    std::string text = "org 0x8000\n";
    for (const auto& l : after) text += (l.ends_with(':') ? "" : " ") + l + "\n";
    test::AsmRun ours;
    AsmUnitOptions options;
    options.z80n = true;
    test::assembleText(text + " ret\n", ours, options);
    EXPECT_FALSE(ours.sink.hasErrors()) << join(formatDiagnostics("(stdin)", ours.sink), "\n") << "\n" << text;
    EXPECT_EQ(ours.image.bytes, optimized) << text;
    for (std::uint16_t af : {0x5A00, 0x5AFF, 0x8041, 0x0001}) {
      auto a = run(before, af);
      auto b = run(optimized, af);
      for (auto pair : comparedPairs) EXPECT_EQ(a.regs.*pair, b.regs.*pair) << what << "\n" << listing;
      EXPECT_EQ(a.memory, b.memory) << what << "\n" << listing;
    }
    return after;
  }

  PatternSet set_;
};

bool contains(const Lines& lines, std::string_view text) {
  for (const auto& l : lines)
    if (trim(l, " \t") == text) return true;
  return false;
}

// The programs end by overwriting what a rewrite may change (DE, BC, H, the
// flags) after storing the results, as the code after an emitted quad does
// when it loads its own operands; `expect` is the line the rewrite leaves, or
// empty where no rewrite may happen.
TEST_F(NextPatternOracle, RewritesKeepTheMachineState) {
  struct Case {
    std::string what;
    Lines program;
    std::string expect;
  };
  const Case cases[] = {
      {"constant added through DE",
       {"ld hl, (0x9000)", "ld de, 1000", "add hl, de", "ld (0x9010), hl", "ld de, 0", "xor a"}, "add hl, 1000"},
      {"large constant wraps",
       {"ld hl, (0x9000)", "ld de, 65531", "add hl, de", "ld (0x9010), hl", "ld de, 0", "xor a"}, "add hl, 65531"},
      {"negative constant",
       {"ld hl, (0x9002)", "ld de, -100", "add hl, de", "ld (0x9010), hl", "pop de", "push de", "or a"},
       "add hl, -100"},
      {"address plus a constant",
       {"ld hl, 0x9000", "ld de, 4 + 2", "add hl, de", "ld a, (hl)", "ld (0x9011), a", "ld de, 0", "cp 7"},
       "add hl, 4 + 2"},
      {"DE read afterwards", {"ld hl, (0x9000)", "ld de, 7", "add hl, de", "ld (0x9010), de", "xor a"}, ""},
      {"carry read afterwards", {"ld hl, (0x9000)", "ld de, 60000", "add hl, de", "ld a, 0", "adc a, a",
                                  "ld (0x9012), a", "ld de, 0"}, ""},
      {"byte added through DE",
       {"ld a, (0x9004)", "ld hl, (0x9006)", "ld e, a", "ld d, 0", "add hl, de", "ld (0x9010), hl", "ld de, 0",
        "xor a"},
       "add hl, a"},
      {"byte added through DE, carry out",
       {"ld a, 0xF0", "ld hl, 0xFFF0", "ld e, a", "ld d, 0", "add hl, de", "ld (0x9010), hl", "ld de, 0", "xor a"},
       "add hl, a"},
      {"byte added through BC",
       {"ld a, (0x9005)", "ld hl, (0x9008)", "ld c, a", "ld b, 0", "add hl, bc", "ld (0x9010), hl", "ld bc, 0",
        "or 1"},
       "add hl, a"},
      {"E read afterwards",
       {"ld a, (0x9004)", "ld e, a", "ld d, 0", "add hl, de", "ld (0x9010), hl", "ld a, e", "ld (0x9012), a",
        "ld de, 0", "xor a"},
       ""},
      {"multiplication by a constant",
       {"ld a, (0x9003)", "ld h, 13", "ld d, h", "ld e, a", "mul d, e", "ld a, e", "ld (0x9013), a", "ld hl, 0"},
       "ld e, 13"},
      {"multiplication by 255",
       {"ld a, (0x9007)", "ld h, 255", "ld d, h", "ld e, a", "mul d, e", "ld a, e", "ld (0x9013), a", "ld h, a"},
       "ld e, 255"},
      {"byte plus a constant",
       {"ld a, (0x9004)", "ld l, a", "ld h, 0", "ld de, 40000", "add hl, de", "ld (0x9010), hl", "ld de, 0",
        "xor a"},
       "add hl, a"},
      {"byte plus a constant, DE read",
       {"ld a, (0x9004)", "ld l, a", "ld h, 0", "ld de, 40000", "add hl, de", "ld (0x9010), hl",
        "ld (0x9012), de", "xor a"},
       ""},
      {"byte plus the stacked word",
       {"ld hl, (0x9006)", "push hl", "ld a, (0x9005)", "ld l, a", "ld h, 0", "push hl", "pop de", "pop hl",
        "add hl, de", "ld (0x9010), hl", "ld de, 0", "or a"},
       "add hl, a"},
      {"byte plus the stacked word, carry read",
       {"ld hl, 0xFFF0", "push hl", "ld a, 0x20", "ld l, a", "ld h, 0", "push hl", "pop de", "pop hl",
        "add hl, de", "ld (0x9010), hl", "ld a, 0", "adc a, a", "ld (0x9012), a", "ld de, 0"},
       ""},
      {"byte plus a word from memory",
       {"ld a, (0x9005)", "ld l, a", "ld h, 0", "push hl", "pop de", "ld hl, (0x9008)", "add hl, de",
        "ld (0x9010), hl", "ld de, 1000", "add hl, de", "ld (0x9012), hl", "ld de, 0", "xor a"},
       "add hl, a"},
      {"byte plus a word from memory, E read",
       {"ld a, (0x9005)", "ld l, a", "ld h, 0", "push hl", "pop de", "ld hl, (0x9008)", "add hl, de",
        "ld (0x9010), hl", "ld a, e", "ld (0x9012), a", "ld de, 0", "xor a"},
       ""},
      {"H read after the multiplication",
       {"ld a, (0x9003)", "ld h, 13", "ld d, h", "ld e, a", "mul d, e", "ld a, e", "ld (0x9013), a",
        "ld (0x9014), hl", "ld hl, 0"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lines after = expectSameRun(c.program, c.what);
    if (c.expect.empty()) {
      EXPECT_EQ(after, c.program);
    } else {
      EXPECT_TRUE(contains(after, c.expect)) << join(after, "\n");
    }
  }
}

// Random straight and branching code built from the shapes the patterns match,
// with reads of what they change (DE, BC, H, the carry) and overwrites of it:
// whatever the block optimizer rewrites must leave the same machine state. The
// programs come from one stream of random numbers; each case runs one block of
// them, so that the blocks run side by side.
class RandomNextPatternOracle : public NextPatternOracle, public ::testing::WithParamInterface<int> {};

constexpr int kRandomProgramBlocks = 4;

TEST_P(RandomNextPatternOracle, RandomCodeKeepsTheMachineState) {
  constexpr int kPrograms = 80;
  const int block = GetParam();
  std::mt19937 rng(23);
  auto pick = [&](auto& items) { return std::string(items[rng() % std::size(items)]); };
  const std::string_view readers[] = {"ld (0x9014), de", "ld (0x9016), bc", "ld (0x9018), hl", "add a, e",
                                      "sub d",           "xor c",           "add a, h",        "adc a, 0",
                                      "sbc a, a",        "push af",         "ld (0x9010), a"};
  const std::string_view writers[] = {"ld de, 0",         "ld bc, 0x1234",     "xor a", "or 1",
                                      "ld hl, (0x9002)",  "ld a, (0x9005)",    "inc a", "ld h, 7",
                                      "ld d, 3",          "ld e, 9",           "cp 5"};
  int rewritten = 0;
  for (int program = 0; program < kPrograms; ++program) {
    Lines lines = {"ld hl, (0x9000)", "ld a, (0x9004)"};
    int pushed = 0, label = 0;
    for (int n = 4 + static_cast<int>(rng() % 8); n > 0; --n) {
      switch (rng() % 8) {
        case 0: lines.insert(lines.end(), {"ld de, " + std::to_string(rng() % 65536), "add hl, de"}); break;
        case 1: lines.insert(lines.end(), {"ld e, a", "ld d, 0", "add hl, de"}); break;
        case 2: lines.insert(lines.end(), {"ld c, a", "ld b, 0", "add hl, bc"}); break;
        case 3:
          switch (rng() % 4) {
            case 0:
              lines.insert(lines.end(),
                           {"ld h, " + std::to_string(rng() % 256), "ld d, h", "ld e, a", "mul d, e", "ld a, e"});
              break;
            case 1:
              lines.insert(lines.end(), {"ld l, a", "ld h, 0", "ld de, " + std::to_string(rng() % 65536), "add hl, de"});
              break;
            case 2:
              lines.insert(lines.end(), {"push hl", "ld l, a", "ld h, 0", "push hl", "pop de", "pop hl", "add hl, de"});
              break;
            case 3:
              lines.insert(lines.end(), {"ld l, a", "ld h, 0", "push hl", "pop de", "ld hl, (0x9008)", "add hl, de"});
              break;
          }
          break;
        case 4:
        case 5: {
          std::string r = pick(readers);
          lines.push_back(r);
          pushed += r == "push af";
          break;
        }
        case 6: lines.push_back(pick(writers)); break;
        case 7: {
          const std::string name = "L" + std::to_string(label++);
          lines.insert(lines.end(), {rng() % 2 ? "jp nc, " + name : "jp z, " + name, "inc a", name + ":"});
          break;
        }
      }
    }
    while (pushed-- > 0) lines.push_back("pop bc");
    // Everything a rewrite may change is dead at the end; what is read before decides.
    lines.insert(lines.end(), {"ld (0x901A), hl", "ld (0x901C), a", "ld de, 0", "ld bc, 0", "ld h, 0", "cp 5"});
    if (program * kRandomProgramBlocks / kPrograms != block) continue;
    Lines after = expectSameRun(lines, "program " + std::to_string(program));
    rewritten += after != lines;
  }
  EXPECT_GT(rewritten, 5);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RandomNextPatternOracle, ::testing::Range(0, kRandomProgramBlocks));

}  // namespace
}  // namespace mvn

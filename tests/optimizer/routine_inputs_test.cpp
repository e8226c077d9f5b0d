// The block optimizer treats a call to a runtime routine as reading only the
// registers that its table row names. Each listed routine runs on the emulated
// Spectrum with its inputs fixed and every other register filled with random
// bytes: what it leaves (registers, screen, variables, heap) must not depend
// on those bytes, except for a register that comes back as it went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "codegen/codegen.h"
#include "optimizer/optimizer.h"
#include "runtime_fixture.h"

namespace mvn {
namespace {

using Names = std::vector<std::string>;

constexpr std::uint16_t inputTable = 0xC000;   // AF, BC, DE, HL before the inputs are set
constexpr std::uint16_t outputTable = 0xC010;  // HL, DE, BC, AF after the call
constexpr std::uint16_t comparedEnd = 0xC000;  // screen, system variables, program, heap

struct RoutineCase {
  std::string label;
  std::string inputs;   // sets exactly the registers the routine reads
  std::string prelude;  // before the registers are filled (stack operands)
  std::string after;    // right after the call (takes back what the routine pushed)
};

// Floats in A, E, D, C, B; the left operand of a binary operator under the return address.
constexpr std::string_view fraction = " ld a, 81h\n ld de, 0040h\n ld bc, 0\n";     // 1.5
constexpr std::string_view whole = " ld a, 8Ah\n ld de, 007Ah\n ld bc, 0\n";        // 1000
constexpr std::string_view leftFloat = " ld a, 82h\n ld de, 0020h\n ld bc, 0\n push bc\n push de\n push af\n";

const RoutineCase cases[] = {
    {".core.COPY_ATTR", "", "", ""},
    {".core.PRINT_EOL", "", "", ""},
    {".core.__PRINT_STRING", " ld hl, str\n", "", ""},
    {".core.__PRINTSTR", " ld hl, (block)\n ld a, 0\n", " ld hl, str\n call .core.__LOADSTR\n ld (block), hl\n", ""},
    {".core.__PRINTI16", " ld hl, -1234\n", "", ""},
    {".core.__PRINTU16", " ld hl, 54321\n", "", ""},
    {".core.__PRINTI8", " ld a, 156\n", "", ""},
    {".core.__PRINTU8", " ld a, 200\n", "", ""},
    {".core.__PRINTF", std::string(fraction), "", ""},
    {".core.__MUL16_FAST", " ld hl, 1234\n ld de, 56\n", "", ""},
    {".core.__MUL8_FAST", " ld a, 13\n ld h, 9\n", "", ""},
    {".core.__DIVU16", " ld hl, 50000\n ld de, 7\n", "", ""},
    {".core.__DIVI16", " ld hl, -5000\n ld de, 7\n", "", ""},
    {".core.__MODU16", " ld hl, 50000\n ld de, 7\n", "", ""},
    {".core.__MODI16", " ld hl, -5000\n ld de, 7\n", "", ""},
    {".core.__EQ16", " ld hl, 515\n ld de, 515\n", "", ""},
    {".core.__LTI16", " ld hl, -3\n ld de, 2\n", "", ""},
    {".core.__LTI8", " ld a, 0FDh\n ld h, 2\n", "", ""},
    {".core.__STATIC_ARRAY1", " ld de, 3\n ld hl, arr\n ld c, 5\n", "", ""},
    {".core.__STATIC_ARRAY1_B2", " ld de, 3\n ld hl, arr\n", "", ""},
    {".core.__STOREF", std::string(fraction) + " ld hl, buf\n", "", ""},
    {".core.__ADDF", std::string(fraction), std::string(leftFloat), ""},
    {".core.__ADDF", std::string(whole), " ld a, 84h\n ld de, 0020h\n ld bc, 0\n push bc\n push de\n push af\n", ""},
    {".core.__SUBF", std::string(fraction), std::string(leftFloat), ""},
    {".core.__MULF", std::string(fraction), std::string(leftFloat), ""},
    {".core.__DIVF", std::string(fraction), std::string(leftFloat), ""},
    {".core.__LTF", std::string(fraction), std::string(leftFloat), ""},
    {".core.__GTF", std::string(fraction), std::string(leftFloat), ""},
    {".core.__FP_PUSH_REV", " ld hl, flt + 4\n", "", " pop af\n pop de\n pop bc\n"},
    {".core.__U8TOFREG", " ld a, 200\n", "", ""},
    {".core.__FTOU32REG", std::string(whole), "", ""},
    {".core.__MEM_FREE", " ld hl, (block)\n", " ld bc, 10\n call .core.__MEM_ALLOC\n ld (block), hl\n", ""},
    {".core.__LOADSTR", " ld hl, str\n", "", ""},
    {".core.RND", "", "", ""},
};

const std::string data =
    "str:\n DEFW 3\n DEFB 41h, 42h, 43h\narr:\n DEFW arrData\narrData:\n DEFS 32\nbuf:\n DEFS 5\n"
    "flt:\n DEFB 81h, 40h, 0, 0, 0\nblock:\n DEFW 0\nsavedSp:\n DEFW 0\n";

// The registers that the optimizer takes a call to `label` to read.
Names readSetOf(const std::string& label) {
  AsmOptimizer run;
  EXPECT_TRUE(resetAsmOptimizer(run));
  std::vector<std::string> lines = {"call " + label, "ret"};
  EXPECT_TRUE(asmOptimize(run, lines, 3));
  auto it = run.labelMap.find(label);
  return it == run.labelMap.end() ? Names{} : it->second.block->readSet;
}

// The registers that the optimizer takes every return from `label` to set.
Names writeSetOf(const std::string& label) {
  AsmOptimizer run;
  EXPECT_TRUE(resetAsmOptimizer(run));
  std::vector<std::string> lines = {"call " + label, "ret"};
  EXPECT_TRUE(asmOptimize(run, lines, 3));
  auto it = run.labelMap.find(label);
  return it == run.labelMap.end() ? Names{} : it->second.block->writeSet;
}

struct Outcome {
  std::array<std::uint16_t, 4> in{}, out{};  // AF BC DE HL
  std::vector<std::uint8_t> memory;
};

// Run 0 fills the registers with zeros, run 1 with 0FFh, later runs at random.
Outcome runWith(const RoutineCase& c, int runNumber, std::mt19937& rng, std::string& failure) {
  test::RuntimeProgram p;
  if (auto file = runtimeLibraryFile(c.label)) p.includes.emplace_back(*file);
  // The routines that the prelude calls come in the same way.
  for (std::size_t at = c.prelude.find("call "); at != std::string::npos; at = c.prelude.find("call ", at + 1)) {
    const std::size_t end = c.prelude.find('\n', at);
    if (auto file = runtimeLibraryFile(c.prelude.substr(at + 5, end - at - 5))) p.includes.emplace_back(*file);
  }
  p.body = " ld (savedSp), sp\n" + c.prelude +
           " ld hl, (0C000h)\n push hl\n pop af\n ld bc, (0C002h)\n ld de, (0C004h)\n ld hl, (0C006h)\n" + c.inputs +
           " call " + c.label + "\n" + c.after +
           " ld (0C010h), hl\n ld (0C012h), de\n ld (0C014h), bc\n push af\n pop hl\n ld (0C016h), hl\n"
           " ld sp, (savedSp)\n";
  p.data = data;
  Outcome o;
  // Edge bytes often: a routine may only test a register for zero or its sign.
  auto randomByte = [&]() -> std::uint16_t {
    const std::uint16_t edges[] = {0, 1, 0x80, 0xFF};
    return rng() % 2 ? edges[rng() % 4] : static_cast<std::uint16_t>(rng() & 0xFF);
  };
  for (auto& w : o.in)
    w = runNumber == 0 ? 0 : runNumber == 1 ? 0xFFFF : static_cast<std::uint16_t>(randomByte() << 8 | randomByte());
  p.beforeRun = [&](zx::Machine& m) {
    std::vector<std::uint8_t> bytes;
    for (auto w : o.in) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)});
    m.loadBinary(inputTable, bytes);
  };
  test::RuntimeRun r = test::runRuntimeProgram(p);
  if (!r.ok || !r.returned()) {
    failure = r.ok ? "did not return\n" + r.text : r.failure;
    return o;
  }
  const std::uint16_t order[] = {3, 2, 1, 0};  // the table holds HL, DE, BC, AF
  for (int i = 0; i < 4; ++i) o.out[order[i]] = r.machine->peekWord(static_cast<std::uint16_t>(outputTable + 2 * i));
  o.memory = r.machine->readMemory(0x4000, comparedEnd - 0x4000);
  return o;
}

// The register halves in the order of Outcome's pairs: the high byte first.
const char* const kRegisterNames[4][2] = {{"a", "f"}, {"b", "c"}, {"d", "e"}, {"h", "l"}};

// Runs a routine with the registers of run 0 and of six other runs, and hands
// each other run's outcome, with the first's, to `check`.
template <class Check>
void compareRuns(const RoutineCase& c, std::mt19937& rng, Check check) {
  std::string failure;
  Outcome first = runWith(c, 0, rng, failure);
  ASSERT_TRUE(failure.empty()) << c.label << ": " << failure;
  for (int trial = 1; trial < 7; ++trial) {
    Outcome other = runWith(c, trial, rng, failure);
    ASSERT_TRUE(failure.empty()) << c.label << ": " << failure;
    check(first, other);
  }
}

TEST(RoutineInputs, ListedRoutinesReadNothingElse) {
  std::mt19937 rng(25);
  for (const auto& c : cases) {
    const Names reads = readSetOf(c.label);
    ASSERT_LT(reads.size(), 15u) << c.label << " is not listed";
    compareRuns(c, rng, [&](const Outcome& first, const Outcome& other) {
      for (int pair = 0; pair < 4; ++pair)
        for (int half = 0; half < 2; ++half) {
          const int shift = half == 0 ? 8 : 0;
          auto byte = [&](std::uint16_t w) { return (w >> shift) & 0xFF; };
          const std::string reg = kRegisterNames[pair][half];
          // Bit by bit: "add hl, de" keeps S, Z and P/V of the F it met.
          const unsigned differing = byte(first.out[pair]) ^ byte(other.out[pair]);
          const bool listed = std::find(reads.begin(), reads.end(), reg) != reads.end();
          const unsigned passed = ~(byte(first.out[pair]) ^ byte(first.in[pair])) &
                                  ~(byte(other.out[pair]) ^ byte(other.in[pair])) & 0xFF;
          EXPECT_TRUE(differing == 0 || (!listed && (differing & ~passed) == 0))
              << c.label << " leaves " << reg << " depending on a register it is not listed as reading";
        }
      std::size_t differ = 0;
      while (differ < first.memory.size() && first.memory[differ] == other.memory[differ]) ++differ;
      EXPECT_EQ(differ, first.memory.size())
          << c.label << " writes memory (at " << std::hex << 0x4000 + differ << ") that depends on an unlisted register";
    });
  }
}

// A register listed as written comes back with the same bits whatever every
// register held before the call: what the caller had left there is gone.
TEST(RoutineInputs, ListedWritesLeaveNothingOfTheOldValue) {
  std::mt19937 rng(26);
  for (const auto& c : cases) {
    const Names writes = writeSetOf(c.label);
    if (writes.empty()) continue;
    compareRuns(c, rng, [&](const Outcome& first, const Outcome& other) {
      for (int pair = 0; pair < 4; ++pair)
        for (int half = 0; half < 2; ++half) {
          const std::string reg = kRegisterNames[pair][half];
          if (std::find(writes.begin(), writes.end(), reg) == writes.end()) continue;
          const int shift = half == 0 ? 8 : 0;
          EXPECT_EQ((first.out[pair] >> shift) & 0xFF, (other.out[pair] >> shift) & 0xFF)
              << c.label << " is listed as writing " << reg << " but leaves a value that depends on the registers";
        }
    });
  }
}

// Every runtime label that the optimizer does not take to read everything has
// its case above.
TEST(RoutineInputs, EveryListedRoutineIsRun) {
  for (const auto& row : RuntimeLabelFiles) {
    const std::string label(row.label);
    if (readSetOf(label).size() >= 15) continue;
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const RoutineCase& c) { return c.label == label; }))
        << label;
  }
  EXPECT_EQ(readSetOf(".core.__NO_SUCH_ROUTINE").size(), 15u);
}

}  // namespace
}  // namespace mvn

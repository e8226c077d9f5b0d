// The zxnext 8-bit multiplication ("mul d, e") assembled by our assembler in
// Z80N mode and run on the headless Next for every pair of byte factors: the
// product's low byte is the assertion.
#include <gtest/gtest.h>

#include <functional>

#include "asm_image.h"
#include "codegen/codegen.h"
#include "common/text.h"
#include "harness/zx_machine.h"
#include "support/sweep.h"

namespace mvn {
namespace {

constexpr std::uint16_t kOrigin = 32768;

// The program: the quads' lines, the 8-bit result stored at _result, RET; the
// factors in the globals _a and _b.
std::string programText(const std::vector<std::vector<std::string>>& quads) {
  BackendContext backend;
  backend.arch = findArchRecord("zxnext");
  LabelContext labels;
  TextPool texts;
  std::string text = "org 32768\n di\n";
  for (const auto& q : quads) {
    std::vector<std::string_view> ops(q.begin() + 1, q.end());
    QuadEmitter emit = lookupEmitter(q[0], backend);
    if (!emit) {
      ADD_FAILURE() << "no emitter for " << q[0];
      return {};
    }
    auto lines = emit(backend, labels, texts, Quad{q[0], ops});
    if (!lines) {
      ADD_FAILURE() << q[0] << ": " << errorName(lines.error());
      return {};
    }
    for (const auto& l : *lines)
      if (!l.starts_with("#pragma opt")) text += " " + l + "\n";
  }
  EXPECT_TRUE(backend.requiredFiles.empty()) << "the Next multiplies without the runtime";
  return text + " pop af\n ld (_result), a\n ret\n_a:\n DEFB 0\n_b:\n DEFB 0\n_result:\n DEFB 0\n";
}

struct Loaded {
  std::unique_ptr<zx::Machine> machine;
  std::uint16_t a = 0, b = 0, result = 0;
};

Loaded loadProgram(const std::string& text) {
  test::AsmRun run;
  AsmUnitOptions options;
  options.z80n = true;
  test::assembleText(text, run, options);
  if (run.sink.hasErrors() || run.image.bytes.empty()) {
    ADD_FAILURE() << "assembly failed:\n" << join(formatDiagnostics("(stdin)", run.sink), "\n") << "\n" << text;
    return {};
  }
  auto machine = zx::Machine::create(zx::Model::Next);
  EXPECT_TRUE(machine.has_value());
  Loaded out{std::move(*machine)};
  EXPECT_TRUE(out.machine->loadBinary(kOrigin, run.image.bytes));
  auto label = [&](const std::string& name) {
    auto at = run.image.labels.find("." + name);
    if (at == run.image.labels.end()) at = run.image.labels.find(name);
    EXPECT_NE(at, run.image.labels.end()) << name;
    return at == run.image.labels.end() ? std::uint16_t{0} : static_cast<std::uint16_t>(at->second);
  };
  out.a = label("_a"), out.b = label("_b"), out.result = label("_result");
  return out;
}

// Runs the program once per pair of factor values; counts the wrong products.
int wrongProducts(Loaded& p, const std::vector<int>& aValues, const std::vector<int>& bValues,
                  const std::function<int(int, int)>& expected, const std::string& text) {
  int wrong = 0;
  for (int a : aValues) {
    for (int b : bValues) {
      p.machine->poke(p.a, static_cast<std::uint8_t>(a));
      p.machine->poke(p.b, static_cast<std::uint8_t>(b));
      p.machine->poke(p.result, static_cast<std::uint8_t>(~expected(a, b)));
      p.machine->callAt(kOrigin);
      if (p.machine->run({.maxFrames = 2}).reason != zx::StopReason::Returned) {
        ADD_FAILURE() << "no return for " << a << ", " << b << "\n" << text;
        return wrong + 1;
      }
      const int got = p.machine->peek(p.result);
      if (got != (expected(a, b) & 0xFF) && ++wrong <= 3)
        ADD_FAILURE() << a << " * " << b << " gave " << got << "\n" << text;
    }
  }
  return wrong;
}

std::vector<int> allBytes() {
  std::vector<int> v(256);
  for (int i = 0; i < 256; ++i) v[i] = i;
  return v;
}

// The first factors of a sweep: every byte (a sample of them under the
// sanitizers), the ends of both halves always among them.
std::vector<int> firstFactors(std::uint32_t seed) {
  std::vector<int> v = {0, 1, 127, 128, 255};
  for (int i = 2; i < 255; ++i)
    if (i != 127 && i != 128) v.push_back(i);
  return test::sweepSample(v, 16, seed, 5);
}

// Two factors in memory or on the stack, in either order: every pair.
TEST(NextMultiplication, EveryPairOfVariableFactors) {
  using Quads = std::vector<std::vector<std::string>>;
  const std::pair<const char*, Quads> forms[] = {
      {"two globals", {{"muli8", "t0", "_a", "_b"}}},
      {"temporary and global", {{"addu8", "t1", "_a", "0"}, {"mulu8", "t0", "t1", "_b"}}},
      {"global and temporary", {{"addu8", "t2", "_b", "0"}, {"muli8", "t0", "_a", "t2"}}},
      {"two temporaries", {{"addu8", "t1", "_a", "0"}, {"addu8", "t2", "_b", "0"}, {"mulu8", "t0", "t1", "t2"}}},
  };
  for (const auto& [what, quads] : forms) {
    SCOPED_TRACE(what);
    const std::string text = programText(quads);
    Loaded p = loadProgram(text);
    ASSERT_TRUE(p.machine);
    EXPECT_EQ(wrongProducts(p, firstFactors(5), allBytes(), [](int a, int b) { return a * b; }, text), 0);
  }
}

// Each constant factor (its own code: nothing, a doubling, "mul d, e") times
// every byte, the constant on either side and with a temporary for the other.
TEST(NextMultiplication, EveryConstantFactorTimesEveryByte) {
  int wrong = 0;
  std::vector<std::string> constants;
  for (int c = 0; c < 256; ++c) constants.push_back(std::to_string(c));
  for (const char* negative : {"-1", "-2", "-128"}) constants.push_back(negative);
  // Under the sanitizers a sample of the constants, each over every byte.
  constants = test::sweepSample(constants, 24, 6);
  for (const std::string& c : constants) {
    const int value = std::stoi(c);
    const std::vector<std::vector<std::vector<std::string>>> forms = {
        {{"muli8", "t0", "_a", c}},
        {{"mulu8", "t0", c, "_a"}},
        {{"addu8", "t1", "_a", "0"}, {"muli8", "t0", "t1", c}},
    };
    for (const auto& quads : forms) {
      const std::string text = programText(quads);
      Loaded p = loadProgram(text);
      ASSERT_TRUE(p.machine);
      wrong += wrongProducts(p, allBytes(), {0}, [value](int a, int) { return a * value; }, text);
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace mvn

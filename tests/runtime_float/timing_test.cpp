// T-states per call of the float operations, measured on the emulated
// Spectrum: the same operand pairs run once through each routine and once
// through a routine that only drops the left operand, and the difference is
// shared out over the calls. The figures are printed (for the record of what a
// change gains); the test asserts only that every run returned.
#include <gtest/gtest.h>

#include <cstdio>

#include "float_support.h"

namespace mvn::test {
namespace {

std::uint64_t runPairs(const std::string& routine, const std::vector<std::string>& includes,
                       const std::vector<std::pair<Float5, Float5>>& pairs) {
  RuntimeProgram p;
  p.includes = includes;
  p.body = " di\n";
  for (const auto& [l, r] : pairs) p.body += pushFloat(l) + loadRegs(r) + " call " + routine + "\n";
  p.body += " ei\n";
  p.data = "dropleft:\n pop hl\n pop bc\n pop bc\n pop bc\n jp (hl)\n";
  p.limits.maxFrames = 3000;
  RuntimeRun run = runRuntimeProgram(p);
  EXPECT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(run.returned()) << routine;
  return run.result.tstates;
}

TEST(FloatTiming, TStatesPerCall) {
  struct Op {
    const char* label;
    const char* file;
    int minExp, maxExp;
  };
  const Op ops[] = {{".core.__ADDF", "arith/addf.asm", -20, 20}, {".core.__SUBF", "arith/subf.asm", -20, 20},
                    {".core.__MULF", "arith/mulf.asm", -20, 20}, {".core.__DIVF", "arith/divf.asm", -20, 20},
                    {".core.__LTF", "cmp/ltf.asm", -20, 20},     {".core.__EQF", "cmp/eqf.asm", -20, 20}};
  std::vector<std::pair<Float5, Float5>> random, whole, same, one;
  auto a = randomFloats(200, -20, 20, 3), b = randomFloats(200, -20, 20, 5);
  for (std::size_t i = 0; i < a.size(); ++i) random.push_back({a[i], b[i]});
  for (int i = 1; i <= 200; ++i) whole.push_back({float5(i * 7 % 1000 + 1), float5(i % 13 + 1)});
  for (int i = 1; i <= 200; ++i) same.push_back({float5(i * 5), float5(i * 5)});
  for (int i = 1; i <= 200; ++i) one.push_back({float5(i * 5), float5(1)});
  for (const auto& op : ops)
    for (const auto* set : {&random, &whole, &same, &one}) {
      const double n = static_cast<double>(set->size());
      std::uint64_t with = runPairs(op.label, {op.file}, *set);
      std::uint64_t without = runPairs("dropleft", {op.file}, *set);
      std::printf("%-14s %-7s %8.0f T-states per call\n", op.label, set == &random  ? "random"
                  : set == &whole ? "whole"
                  : set == &same  ? "x, x"
                                  : "x, 1",
                  (static_cast<double>(with) - static_cast<double>(without)) / n + 61.0);
    }
}

}  // namespace
}  // namespace mvn::test

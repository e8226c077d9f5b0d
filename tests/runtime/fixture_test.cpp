// The fixture itself: files come in through "#include once", init routines run
// before the body, and the program returns to BASIC with its stack balanced.
#include <gtest/gtest.h>

#include "runtime_fixture.h"

namespace mvn::test {
namespace {

TEST(RuntimeFixture, IncludedRoutineRunsAndReturns) {
  RuntimeProgram p;
  p.includes = {"neg16.asm", "neg16.asm"};
  p.body = " ld hl, 1234\n call .core.__NEGHL\n ld (result), hl\n";
  p.data = "result:\n DEFW 0\n";
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_TRUE(r.returned()) << r.text;
  EXPECT_EQ(r.machine->peekWord(r.label("result")), static_cast<std::uint16_t>(-1234));
}

TEST(RuntimeFixture, HeapFollowsTheProgram) {
  RuntimeProgram p;
  p.heapSize = 100;
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_TRUE(r.returned());
  HeapArea heap = heapArea(r);
  EXPECT_EQ(heap.size, 100);
  EXPECT_EQ(r.label(".core.MARVEN_USER_DATA_END"), heap.start + 100);
}

TEST(RuntimeFixture, MissingFileIsReported) {
  RuntimeProgram p;
  p.includes = {"no/such/file.asm"};
  RuntimeRun r = runRuntimeProgram(p);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.failure.find("file.asm"), std::string::npos) << r.failure;
}

}  // namespace
}  // namespace mvn::test

// The interpreter reference itself: a program's output and its report.
#include <gtest/gtest.h>

#include "harness/zx_basic.h"

namespace mvn::zx {
namespace {

TEST(SinclairBasic, ProgramRunsToItsReport) {
  BasicRun r = runSinclairBasic("10 PRINT \"HI\";1+2\n20 PRINT 7/2\n");
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_EQ(r.machine->screenLine(0), "HI3");
  EXPECT_EQ(r.machine->screenLine(1), "3.5");
  EXPECT_NE(r.report.find("20:1"), std::string::npos) << r.report;
}

TEST(SinclairBasic, ErrorsAreReports) {
  BasicRun r = runSinclairBasic("10 DIM a(3)\n20 PRINT a(5)\n");
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_NE(r.report.find("20:1"), std::string::npos) << r.report;
}

}  // namespace
}  // namespace mvn::zx

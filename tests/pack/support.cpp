/*
 * Turns a JSON job into container bytes by running the built mvnpack in the scratch folder; its
 * EXPECTs do not stop it, so the output is read even after a failed run.
 */
#include "support.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace mvn::test {

std::string mvnpackPath() { return binaryRoot() + "/mvnpack"; }

Bytes packJob(const ScratchDir& dir, const std::string& job, const std::string& output) {
  dir.writeText("job.json", job);
  const ProgramRun run = runProgram({mvnpackPath(), "job.json", "-o", output}, {.cwd = dir.path()});
  EXPECT_EQ(run.status, 0) << job << "\n" << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "") << "the container goes to the -o file only";
  return dir.read(output);
}

}  // namespace mvn::test

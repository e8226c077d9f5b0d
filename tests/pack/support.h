#pragma once
// Running the packer of this build from tests.
#include <string>

#include "support/test_support.h"

namespace mvn::test {

// The mvnpack of this build.
std::string mvnpackPath();

// Writes `job` as job.json into `dir`, runs mvnpack on it with -o `output` there,
// expects a clean run and returns the output file's bytes.
Bytes packJob(const ScratchDir& dir, const std::string& job, const std::string& output);

}  // namespace mvn::test

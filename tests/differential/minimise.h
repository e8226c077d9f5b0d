#pragma once
// Shrinks a failing program: lines are deleted one at a time, in passes, as
// long as the failure persists (a deletion that breaks the program, or makes
// it pass, is put back). The result is what a regression test keeps.
#include <functional>
#include <string>

namespace mvn::test {

std::string minimiseProgram(const std::string& program, const std::function<bool(const std::string&)>& stillFails,
                            int maxTries = 400);

// Writes a minimised failure to <binary dir>/differential-failures/<name>.bas;
// returns the path written.
std::string keepFailure(const std::string& name, const std::string& program);

}  // namespace mvn::test

#pragma once
// Shrinks a failing program: lines are deleted one at a time, in passes, as
// long as the failure persists (a deletion that breaks the program, or makes
// it pass, is put back). The result is what a regression test keeps.
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace mvn::test {

std::string minimiseProgram(const std::string& program, const std::function<bool(const std::string&)>& stillFails,
                            int maxTries = 400);

// What a compiler's messages complain of: each numbered warning ("W100") and
// "error" when there is an error. A deletion that adds to this set has made a
// different program (a variable no longer declared, a routine without its
// RETURN), whose mismatch is another one: the minimiser refuses it.
std::set<std::string> complaints(std::string_view messages);
bool complainsMore(std::string_view original, std::string_view candidate);

// Writes a minimised failure to <binary dir>/differential-failures/<name>.bas;
// returns the path written.
std::string keepFailure(const std::string& name, const std::string& program);

}  // namespace mvn::test

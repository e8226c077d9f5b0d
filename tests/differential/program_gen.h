#pragma once
// Random, well-typed Marven BASIC programs for differential testing. The same
// seed always gives the same program. Every program terminates (loops have
// fixed trip counts, recursion a fixed depth), never divides by zero, and
// prints a running checksum of its variables as it goes, so two compiles of one
// program can be compared by the screen they leave.
#include <cstdint>
#include <string>

namespace mvn::test {

enum class GenMode {
  Full,      // the whole dialect: every width, fixed, float, strings, SUBs, records
  Sinclair,  // only what Sinclair BASIC also runs: line numbers, LET, float and string variables
};

struct GeneratedProgram {
  std::string compiled;     // the text mvnc compiles
  std::string interpreted;  // Sinclair mode: the same program for the ROM interpreter (else empty)
};

GeneratedProgram generateProgram(std::uint64_t seed, GenMode mode);

}  // namespace mvn::test

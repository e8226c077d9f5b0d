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

// Whether Sinclair BASIC and the compiler store a decimal literal as the same
// five-byte float. The tokenised line holds the number rounded to the nearest
// five-byte value; the compiler cuts the binary digits after the 32nd off. They
// agree when the digits cut off come to less than half a unit of the last one.
// The Sinclair form writes only such literals: for the others the two differ in
// the last bit by design, which can show in the last printed digit.
bool storedAlike(const std::string& literal);

}  // namespace mvn::test

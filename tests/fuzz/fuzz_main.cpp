// mvn-fuzz TARGET COUNT [FIRST] [MVNC]: runs COUNT inputs of a fuzz target
// (basic, asm, bank-layout, paging) from input number FIRST through the
// compiler at MVNC (default: the mvnc of this build), and writes every input
// that shows a defect to <build>/fuzz-failures/. Exits 1 when one was found.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/compiler_fuzz.h"
#include "support/test_support.h"

int main(int argc, char** argv) {
  using namespace mvn::test;
  FuzzTarget target{};
  if (argc < 3 || argc > 5 || !fuzzTargetFromName(argv[1], target)) {
    std::fprintf(stderr, "usage: mvn-fuzz basic|asm|bank-layout|paging COUNT [FIRST] [MVNC]\n");
    return 2;
  }
  const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
  const std::uint64_t first = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
  const std::string mvnc = argc > 4 ? std::string(argv[4]) : binaryPath("mvnc");
  const std::filesystem::path out = std::filesystem::path(binaryRoot()) / "fuzz-failures";
  std::uint64_t defects = 0;
  for (std::uint64_t i = first; i < first + count; ++i) {
    if (i != first && (i - first) % 1000 == 0) {
      std::printf("mvn-fuzz %s: %llu inputs from %llu run, %llu with a defect\n", argv[1],
                  static_cast<unsigned long long>(i - first), static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(defects));
      std::fflush(stdout);
    }
    FuzzInput input = makeFuzzInput(target, i);
    // A hang is a compile that does not end. The sanitizer build runs mvnc
    // five to ten times slower, and an input whose lines are repeated hundreds
    // of times can rightly take several seconds in the normal build: the limit
    // leaves room for both on a busy machine.
    std::string why = runFuzzInput(target, input, mvnc, 60);
    if (why.empty()) continue;
    ++defects;
    std::error_code ec;
    const std::filesystem::path dir = out / (std::string(fuzzTargetName(target)) + "-" + std::to_string(i));
    std::filesystem::create_directories(dir, ec);
    for (const auto& [name, text] : input.files) std::ofstream(dir / name, std::ios::binary) << text;
    std::ofstream(dir / "why.txt") << why << "\noptions:";
    for (const auto& o : input.options) std::ofstream(dir / "why.txt", std::ios::app) << " " << o;
    std::printf("%s input %llu: %s (kept in %s)\n", argv[1], static_cast<unsigned long long>(i), why.c_str(),
                dir.c_str());
  }
  std::printf("mvn-fuzz %s: %llu inputs from %llu, %llu with a defect\n", argv[1],
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(defects));
  return defects == 0 ? 0 : 1;
}

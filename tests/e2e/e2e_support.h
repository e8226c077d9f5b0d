#pragma once
// What the end-to-end runners share: the marks a program of the end-to-end
// folder carries ("REM e2e:" lines, see README.md), the screen as they read
// it, the memory map's addresses, and the start every compiled Spectrum
// program gets: the screen as BASIC's CLS leaves it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/zx_machine.h"

namespace mvn::e2e {

// The upper screen; the two lower rows hold BASIC's report, whose line number
// differs between a program and the loader that started it.
constexpr int kComparedRows = 22;

struct ProgramSpec {
  std::string name;
  std::filesystem::path source;
  std::vector<std::string> archs{"zx48k"};
  std::vector<int> levels{0, 2, 3, 4};
  std::vector<std::string> flags;  // more mvnc options
  // Bytes the program must leave in memory: the value given, or, from the
  // interpreter, the value it leaves there.
  std::vector<std::pair<std::uint16_t, std::optional<std::uint8_t>>> peeks;
  bool fromInterpreter = false;
  bool pixels = false;          // the upper screen's pixels and colours are compared too
  bool endsWithReport = false;  // stops with one of BASIC's reports instead of returning
  std::uint32_t maxFrames = 500;
};

// A "REM e2e:" line anywhere in the program sets its marks.
ProgramSpec readSpec(const std::filesystem::path& source);

// The levels of a program's runs, one case per group. The normal build runs
// every level, each its own case. The sanitizer build, which watches the
// compiler and not the programs, runs one level per program, the next one for
// the next program (`index`), and every level when MVN_FULL_SWEEPS=1.
// A case's name names its level only in the normal build.
std::vector<std::vector<int>> levelGroups(const std::vector<int>& levels, std::size_t index);

zx::Model modelOf(std::string_view arch);
std::span<const std::uint8_t> bytesOf(const std::string& s);
// The compared rows, trailing empty rows left out.
std::vector<std::string> upperScreen(const zx::Machine& m);
// Rows as failure messages show them, one "|"-prefixed line each.
std::string shown(const std::vector<std::string>& rows);
// The bytes at the program's peek addresses.
std::vector<std::uint8_t> peekAll(const zx::Machine& m, const ProgramSpec& spec);
// The address a memory map gives a label.
std::optional<std::uint16_t> mapAddress(std::string_view map, std::string_view label);
// With the CPU at the program's entry: the ROM's CLS, then the upper screen's
// channel opened again (CLS leaves the lower one open), each returning to the
// entry, so the loader's messages are gone. False when a ROM call did not
// come back.
bool clearScreenAsBasicDoes(zx::Machine& m, std::uint16_t entry);

}  // namespace mvn::e2e

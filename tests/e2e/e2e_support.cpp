/*
 * Supports end-to-end runs of compiled programs on an emulated Spectrum. A source's own REM lines
 * become a spec, and its architecture name selects the machine model. Other helpers prepare the
 * machine by running ROM routines on it, then read back screen rows and memory bytes for
 * comparison. Everything passes through arguments and return values, except that the ROM calls
 * change the machine they are given.
 */
#include "e2e_support.h"

#include "common/fs.h"
#include "common/text.h"
#include "support/sweep.h"

namespace mvn::e2e {
namespace {

// The ROM's CLS: clears the whole screen and puts the print positions home.
constexpr std::uint16_t kRomCls = 0x0D6B;
// CHAN-OPEN: A = the stream to make current (2, the upper screen).
constexpr std::uint16_t kRomChanOpen = 0x1601;

std::vector<std::string> listOf(std::string_view text) {
  std::vector<std::string> out;
  for (auto& item : split(text, ',', true)) out.emplace_back(trim(item));
  return out;
}

// Calls a ROM routine as if from the entry, which it returns to.
bool callRom(zx::Machine& m, std::uint16_t entry, std::uint16_t routine, std::optional<std::uint8_t> a) {
  // The entry address is pushed low byte first, as a Z80 CALL would do, so the routine's final RET
  // lands on the entry and the stack pointer ends where it began. A routine that has not returned
  // within 50 frames counts as a failure.
  zx::Registers regs = m.registers();
  regs.sp = static_cast<std::uint16_t>(regs.sp - 2);
  m.poke(regs.sp, static_cast<std::uint8_t>(entry & 0xFF));
  m.poke(static_cast<std::uint16_t>(regs.sp + 1), static_cast<std::uint8_t>(entry >> 8));
  regs.pc = routine;
  // A is the high half of AF, so a = 2 gives 0x02 followed by the old flags.
  if (a) regs.af = static_cast<std::uint16_t>(*a << 8 | (regs.af & 0xFF));
  m.setRegisters(regs);
  return m.run({.maxFrames = 50, .stopAtPc = entry}).reason == zx::StopReason::ReachedPc;
}

}  // namespace

// Settings are key=value words after the marker, on any number of lines. A repeated key replaces
// the earlier value, except peek, which accumulates. Unknown keys are ignored, and an unreadable
// file yields a spec with just its name and source set.
ProgramSpec readSpec(const std::filesystem::path& source) {
  ProgramSpec spec;
  spec.name = source.stem().string();
  spec.source = source;
  auto text = readFile(source, 1 << 20);
  if (!text) return spec;
  for (const auto& line : split(*text, '\n')) {
    auto at = line.find("REM e2e:");
    if (at == std::string::npos) continue;
    for (const auto& word : split(line.substr(at + 8), ' ', true)) {
      auto eq = word.find('=');
      if (eq == std::string::npos) continue;
      std::string key = word.substr(0, eq), value = word.substr(eq + 1);
      if (key == "arch") spec.archs = listOf(value);
      if (key == "O") {
        spec.levels.clear();
        for (const auto& l : listOf(value)) spec.levels.push_back(std::stoi(l));
      }
      if (key == "expect") spec.fromInterpreter = value == "interpreter";
      if (key == "frames") spec.maxFrames = static_cast<std::uint32_t>(std::stoul(value));
      if (key == "flags") spec.flags = listOf(value);
      if (key == "compare") spec.pixels = value == "pixels";
      if (key == "ends") spec.endsWithReport = value == "report";
      if (key == "peek")
        for (const auto& item : listOf(value)) {
          // "23296:5" records an address with an expected byte, while "23296" alone records the
          // address without one.
          auto colon = item.find(':');
          auto address = parseInteger<std::uint16_t>(item.substr(0, colon));
          if (!address) continue;
          std::optional<std::uint8_t> byte;
          if (colon != std::string::npos)
            if (auto v = parseInteger<std::uint8_t>(item.substr(colon + 1))) byte = *v;
          spec.peeks.emplace_back(*address, byte);
        }
    }
  }
  return spec;
}

zx::Model modelOf(std::string_view arch) {
  if (arch == "zxnext") return zx::Model::Next;
  return arch == "zx128k" ? zx::Model::Spectrum128K : zx::Model::Spectrum48K;
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> upperScreen(const zx::Machine& m) {
  std::vector<std::string> rows;
  for (int r = 0; r < kComparedRows; ++r) rows.push_back(m.screenLine(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  // Only trailing empty rows go; empty rows between text stay, so row positions still count.
  return rows;
}

std::string shown(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += "|" + r + "\n";
  return out;
}

std::vector<std::uint8_t> peekAll(const zx::Machine& m, const ProgramSpec& spec) {
  std::vector<std::uint8_t> bytes;
  for (const auto& [address, value] : spec.peeks) bytes.push_back(m.peek(address));
  return bytes;
}

// Takes lines such as "8000: label" or "01::8000: label", reading the address as hexadecimal
// without its page. The label must match the whole rest of the line, so a longer name sharing its
// start is passed over.
std::optional<std::uint16_t> mapAddress(std::string_view map, std::string_view label) {
  for (const auto& line : split(map, '\n')) {
    auto colon = line.find(": ");
    if (colon == std::string::npos || line.substr(colon + 2) != label) continue;
    std::string_view address = std::string_view(line).substr(0, colon);
    if (auto page = address.find("::"); page != std::string_view::npos) address.remove_prefix(page + 2);
    if (auto value = parseInteger<std::uint16_t>(address, 16)) return *value;
  }
  return std::nullopt;
}

bool clearScreenAsBasicDoes(zx::Machine& m, std::uint16_t entry) {
  return callRom(m, entry, kRomCls, std::nullopt) && callRom(m, entry, kRomChanOpen, 2);
}

// A full build gives each level its own group, so {0, 2, 3} becomes {{0}, {2}, {3}}. A sampled
// build returns a single group, picked using the index.
std::vector<std::vector<int>> levelGroups(const std::vector<int>& levels, std::size_t index) {
  if (levels.empty()) return {};
  if (test::sampledSweepsBuild()) return {test::rotatingSample(levels, 1, index)};
  std::vector<std::vector<int>> groups;
  for (int level : levels) groups.push_back({level});
  return groups;
}

}  // namespace mvn::e2e

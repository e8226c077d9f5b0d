#pragma once
// The NEX image builder: the bankforge script language, the builder state from
// which a ZX Spectrum Next .nex image is assembled, bankforge's entry, and the
// compiler's NEX output, which feeds the same builder one block at a time.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/image_layout.h"

namespace mvn {

using NexBytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kNexBankSize = 16384;
inline constexpr std::size_t kNexBankCount = 112;

// The header fields, in the order the header stores them.
struct NexHeaderFields {
  std::uint16_t sp = 0;
  std::uint16_t pc = 0;
  std::uint16_t fileCount = 0;
  std::array<char, 4> version{'V', '1', '.', '1'};
  std::uint8_t ramRequired = 0;
  std::uint8_t bankCount = 0;
  std::uint8_t screenFlags = 0;
  std::uint8_t borderColour = 0;
  std::array<std::uint8_t, kNexBankCount> bankPresent{};
  std::uint8_t loadingBar = 0;
  std::uint8_t loadingBarColour = 0;
  std::uint8_t bankDelay = 0;
  std::uint8_t startDelay = 0;
  std::uint8_t preserveRegisters = 0;
  std::array<std::uint8_t, 3> coreVersion{};
  std::uint8_t hiResColour = 0;
  std::uint8_t entryBank = 0;
};

// One image being built. Screen blocks have the fixed sizes the NEX format reads,
// so a short screen file leaves zeros rather than shifting the banks behind it.
struct NexBuilder {
  std::string* writer = nullptr;  // progress messages; null discards them
  std::int64_t bank = 0;
  std::int64_t address = 0;
  std::int64_t highestRealBank = -1;
  NexBytes layer2Palette;   // 512
  NexBytes layer2Pixels;    // 49,152
  NexBytes ulaScreen;       // 6912
  NexBytes loResPalette;    // 512
  NexBytes loResPixels;     // 12,288
  NexBytes hiResScreen;     // 12,288
  NexBytes hiColourScreen;  // 12,288
  NexBytes bankMemory;      // 112 slots of 16 KB, slot k = the bank whose realBank is k
  NexHeaderFields headerFields;
  bool screenSet = false;
  std::uint8_t versionMinor = 11;
};

struct ScriptLine {
  std::string_view text;
  std::uint32_t number = 0;
};

// ---- Script ----

Result<NexBuilder> initNexBuilder(std::string* writer);

// Runs one script line against the builder.
Status runScriptLine(NexBuilder& builder, const ScriptLine& line);

// Splits at every ","; always at least one (possibly empty) part.
std::vector<std::string> splitOnComma(std::string_view text);

// file[,bank[,address[,eight SNA bank flags]]]
Status loadFileLine(NexBuilder& builder, std::span<const std::string> parts);

// Loads a file into an 8K bank (the half of a 16K bank) at an address; absent
// texts keep the current bank or address.
Status handleMmuDirective(NexBuilder& builder, std::string_view file, std::optional<std::string_view> bank8,
                          std::optional<std::string_view> address);

// Splits at "/" and "\", drops empty pieces and joins with "/"; a leading
// separator stays, so an absolute path stays absolute.
Result<std::string> normalizeScriptPath(std::string_view path);

// 16K bank position in the file's bank order (5, 2, 0, 1, 3, 4, 6, 7, 8, ...).
std::int64_t realBank(std::int64_t bank);
// The bank loaded data runs on into when it passes the end of `bank`.
std::int64_t successorBank(std::int64_t bank);

// ---- Header and image ----

Status setPcSp(NexBuilder& builder, std::string_view pc, std::optional<std::string_view> sp,
               std::optional<std::string_view> entryBank);
Status setEntryBank(NexBuilder& builder, std::string_view bank);

// The whole .nex file, or nothing when no bank was loaded and no screen set.
// `ramSizeMb` (1 to 256) fixes the header's RAM byte; without it the banks used
// decide.
Result<std::optional<NexBytes>> assembleNexImage(NexBuilder& builder, std::optional<std::int64_t> ramSizeMb);

// ---- bankforge ----

struct ToolOutput {
  std::string out;
  std::string err;
};

// bankforge's whole run over its arguments (program name excluded); returns the
// exit status. Messages are collected in `io` for the caller to print.
int bankforgeMain(std::span<const std::string> args, ToolOutput& io);

// Prints the progress (out) before the messages (err), so that an error line
// follows the lines of the script that ran before it. A progress text that
// cannot be written fails the run: "error: <ErrorName>" and status 1.
int printToolOutput(const ToolOutput& io, int status, std::FILE* out, std::FILE* err);

// ---- The compiler's NEX output ----

// Builds the .nex image of a compiled program: the system variables in bank 5,
// every block at its bank and address, PC at the entry, SP below the program (or
// `stackPointer` when given). Fails with OrgBelowRam for an origin or unpaged
// block below $4000. The driver calls it as mvn::writeNex(layout, sp, given).
Result<NexBytes> writeNex(const ImageLayout& layout, std::uint16_t stackPointer, bool stackPointerGiven);

}  // namespace mvn

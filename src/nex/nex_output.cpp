// The compiler's NEX output: every block is loaded into the builder as an !MMU
// line of a script would load it, and the image is assembled in memory.
#include "nex/nex_output.h"

#include <filesystem>

#include <fmt/format.h>

#include "common/fs.h"
#include "nex/nex.h"
#include "nex/nex_internal.h"

namespace mvn {

namespace {

// FLAGS ($5C3B, $C1: a line being run, a numeric result, K mode) and $5C80
// ($FF) hold what BASIC holds while it runs the loader's line on a machine
// that loaded the program from tape, so that a report shows as it shows there:
// with its keywords, and without BASIC running its program again (a ROM that
// keeps an error trap at $5C80 takes $FF for none; to the ROM that keeps the
// printer position there, $00FF is ROM, where LPRINT writes nothing).
constexpr std::array<std::uint8_t, 256> kSystemVariables{
    0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x23, 0x0D, 0x0D, 0x23, 0x02, 0x00, 0x00, 0x00, 0x16, 0x00,
    0x01, 0x00, 0x06, 0x00, 0x0B, 0x00, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00, 0x10, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x40, 0x00, 0xFF, 0xC1, 0x00, 0xFC, 0x5F, 0x00,
    0x00, 0x00, 0x01, 0x00, 0xFF, 0x1E, 0x00, 0x01, 0x0F, 0x00, 0x00, 0xF7, 0x5C, 0x00, 0x00, 0xB6,
    0x5C, 0xBB, 0x5C, 0xCB, 0x5C, 0xF7, 0x5C, 0xCA, 0x5C, 0xF8, 0x5C, 0xFC, 0x5C, 0xF6, 0x5C, 0x30,
    0x5D, 0xFD, 0x5C, 0xFD, 0x5C, 0xFD, 0x5C, 0x02, 0x92, 0x5C, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x69, 0x17, 0x00, 0x00, 0x75, 0x00, 0x00, 0x58, 0xFF, 0x00, 0x00, 0x00,
    0xFF, 0x00, 0x21, 0x18, 0x40, 0x40, 0xE0, 0x50, 0x21, 0x18, 0x21, 0x17, 0x03, 0x38, 0x00, 0x38,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xFF, 0x5F, 0xFF, 0xFF, 0xF4, 0x09, 0xA8, 0x10, 0x4B, 0xF4, 0x09, 0xC4, 0x15, 0x53,
    0x81, 0x0F, 0xC4, 0x15, 0x52, 0x34, 0x5B, 0x2F, 0x5B, 0x50, 0x80, 0x00, 0x0A, 0x0D, 0x00, 0xFD,
    0x32, 0x34, 0x35, 0x37, 0x35, 0x0E, 0x00, 0x00, 0xFF, 0x5F, 0x00, 0x0D, 0x00, 0x14, 0x05, 0x00,
    0xEF, 0x22, 0x22, 0xAF, 0x0D, 0x00, 0x1E, 0x0E, 0x00, 0xF9, 0xC0, 0x32, 0x34, 0x35, 0x37, 0x36,
    0x0E, 0x00, 0x00, 0x00, 0x60, 0x00, 0x0D, 0x80, 0xEF, 0x22, 0x22, 0x0D, 0x80, 0x00, 0x33, 0x80,
};

// What CLEAR 24575 leaves at the top of BASIC's stack, where the system
// variables' ERR_SP ($5FFC) and RAMTOP ($5FFF) point: the error return address
// MAIN-4, then the GO SUB stack end marker. A report (STOP, RST 8) returns
// through it to BASIC, which shows the report.
constexpr std::array<std::uint8_t, 4> kBasicStack{0x03, 0x13, 0x00, 0x3E};
constexpr std::uint16_t kBasicStackAddress = 0x5FFC;

std::string hexText(unsigned value) { return fmt::format("${:x}", value); }

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string stagedName(std::string_view file) { return fmt::format("{}/{}", kNexStagingFolder, file); }

// The 8K bank an unpaged block loads into: bank 5, 2 or 24 by its 16K window.
Result<std::string> unpagedBank8(std::uint16_t address) {
  if (address < 0x4000) return fail(ErrorCode::OrgBelowRam);
  if (address < 0x8000) return std::string("10");
  if (address < 0xC000) return std::string("4");
  return std::string("48");
}

Status loadStaged(NexBuilder& b, std::string_view file, std::string_view bank8, std::string_view address,
                  std::span<const std::uint8_t> bytes) {
  if (auto placed = nex::placeMmu(b, stagedName(file), bank8, address); !placed) return placed;
  return nex::loadRawBytes(b, asText(bytes));
}

Result<NexBytes> buildImage(const ImageLayout& layout, std::uint16_t stackPointer, bool stackPointerGiven) {
  auto builder = initNexBuilder(nullptr);
  if (!builder) return fail(builder.error());
  NexBuilder& b = *builder;
  if (auto s = loadStaged(b, "sysvars.bin", "10", hexText(0x5C00), kSystemVariables); !s) return fail(s.error());
  if (auto s = loadStaged(b, "stack.bin", "10", hexText(kBasicStackAddress), kBasicStack); !s) return fail(s.error());
  for (std::size_t i = 0; i < layout.blocks.size(); ++i) {
    const PlacedBlock& block = layout.blocks[i];
    std::string bank8;
    if (block.page) {
      bank8 = std::to_string(*block.page);
    } else {
      auto unpaged = unpagedBank8(block.load_address);
      if (!unpaged) return fail(unpaged.error());
      bank8 = *unpaged;
    }
    auto loaded = loadStaged(b, fmt::format("block{}.bin", i), bank8, hexText(block.load_address), block.bytes);
    if (!loaded) return fail(loaded.error());
  }
  if (layout.origin < 0x4000) return fail(ErrorCode::OrgBelowRam);
  std::string sp = layout.origin >= 0xC000 ? hexText(0x8000) : hexText(layout.origin);
  std::optional<std::string> entryBank;
  if (layout.origin >= 0xC000) entryBank = "24";
  if (stackPointerGiven) sp = hexText(stackPointer);
  auto set = setPcSp(b, hexText(layout.entry), sp,
                     entryBank ? std::optional<std::string_view>(*entryBank) : std::nullopt);
  if (!set) return fail(set.error());
  auto image = assembleNexImage(b, std::nullopt);
  if (!image) return fail(image.error());
  // Bank 5 always holds the system variables, so there is always an image.
  return std::move(**image);
}

}  // namespace

const std::array<std::uint8_t, 256>& nexSystemVariables() { return kSystemVariables; }
const std::array<std::uint8_t, 4>& nexBasicStack() { return kBasicStack; }

// The blocks are handed to the builder in memory rather than staged as files, so
// two compiles in one directory cannot disturb each other and an unwritable
// directory does not stop the output.
Result<NexBytes> writeNex(const ImageLayout& layout, std::uint16_t stackPointer, bool stackPointerGiven) {
  std::filesystem::path folder{std::string(kNexStagingFolder)};
  (void)removeTree(folder);
  auto image = buildImage(layout, stackPointer, stackPointerGiven);
  (void)removeTree(folder);
  return image;
}

}  // namespace mvn

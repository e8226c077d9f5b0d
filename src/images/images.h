#pragma once
// Tape (TAP, TZX) and snapshot (SNA, Z80) writers with the BASIC loader and the
// bank-switching loader. Every writer returns the whole file's bytes; nothing is
// written to disk here, so a failure never leaves a half-written file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/compile_options.h"
#include "common/error.h"
#include "common/image_layout.h"

namespace mvn {

using Bytes = std::vector<std::uint8_t>;

// ---- Tapes ----

struct TapeBuffer {
  Bytes bytes;
  bool plainTap = true;  // false: TZX
};

// A file the driver appends to a tape; an empty name marks a headless block.
struct AppendedBlock {
  std::string name;
  Bytes data;
};

// One statement of a BASIC line: a run of tokens and characters with an optional
// number (written as digits and its hidden five-byte form), or one single byte.
struct BasicText {
  Bytes bytes;
  std::optional<std::uint16_t> number;
};
struct BasicByte {
  std::uint8_t value = 0;
};
using BasicItem = std::variant<BasicText, BasicByte>;

inline constexpr std::uint8_t kTapeProgram = 0;
inline constexpr std::uint8_t kTapeCode = 3;

TapeBuffer startTapeFile(bool plainTap);
// Appends one block (flag byte first). Fails with TapeBlockTooLarge when the
// block's length word could not hold it.
Status writeTapeBlock(TapeBuffer& tape, std::span<const std::uint8_t> bytes);
Status writeTapeHeader(TapeBuffer& tape, std::uint8_t type, std::string_view name,
                       std::uint16_t dataLength, std::uint16_t param1, std::uint16_t param2);
Status writeTapeLoaderProgram(TapeBuffer& tape, std::span<const std::uint8_t> program);
Status writeTapeCodeBlock(TapeBuffer& tape, std::string_view name, std::uint16_t loadAddress,
                          std::span<const std::uint8_t> data);

// Appends one program line; fails with Overflow when the line's length word
// cannot hold its body.
Status buildBasicLine(Bytes& program, std::uint16_t lineNumber, std::span<const BasicItem> items);
// How the loader takes one CODE block: LOAD ""SCREEN$ or LOAD ""CODE.
enum class LoaderLoad : std::uint8_t { code, screen };
// CLEAR clear (when given), one LOAD line per block in tape order, RANDOMIZE
// USR entry (behind REM unless autorun), numbered 10, 20, ...; Overflow past
// line 9999.
Result<Bytes> buildBlockLoader(std::optional<std::uint16_t> clear, std::span<const LoaderLoad> loads,
                               std::uint16_t entry, bool autorun);
// CLEAR origin-1 (only for an origin in RAM), LOAD ""CODE, RANDOMIZE USR entry
// (behind REM unless autorun).
Bytes buildBasicLoader(std::uint16_t origin, std::uint16_t entry, bool autorun);

// Where a tape's CODE blocks may not load: from the system variables (on a 128K
// machine from its own ones at $5B00) to the end of the room the BASIC loader
// and the ROM's work space take (the loader made for `blocks`, sized for the
// longest entry number). Without the loader, only the system
// variables and the channels are kept clear. Blocks below it (screen memory,
// on a 48K machine the printer buffer too) load as blocks of their own; those
// above are joined into one, and the loader's CLEAR goes just below it.
struct AddressSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // one past the last address
};
Result<AddressSpan> reservedTapeArea(std::span<const PlacedBlock> blocks, bool machine128k, bool basicLoader,
                                     bool autorun);
// The block lying in a reserved area, if any (the first in the list).
std::optional<AddressSpan> blockInReservedArea(std::span<const PlacedBlock> blocks, AddressSpan reserved);
// "at $5B00-$5EE7 overlaps the system variables and the BASIC loader
// ($5C00-$5DFF)", for a message that names the block first.
std::string describeReservedOverlap(AddressSpan block, AddressSpan reserved);

// ---- Snapshots ----

struct FlatImage {
  Bytes bytes;
  std::uint16_t address = 0;  // lowest load address; 0 for an empty image
};

// Fixed blocks joined into one image, gaps zero-filled. BankedImageIsNotFlat for a
// paged block, OverlappingBlocks when a byte is covered twice.
Result<FlatImage> flattenBanks(std::span<const PlacedBlock> blocks);

struct SnapshotRegisters {
  std::uint8_t a = 0, f = 0;
  std::uint16_t bc = 0, de = 0, hl = 0;
  std::uint8_t a2 = 0, f2 = 0;
  std::uint16_t bc2 = 0, de2 = 0, hl2 = 0;
  std::uint16_t ix = 0, iy = 0x5C3A;
  std::uint8_t i = 0x3F, r = 0;
  std::uint16_t sp = 0, pc = 0x1B9E;
  std::uint8_t iff1 = 1, iff2 = 1, interruptMode = 1, border = 7;
};

inline constexpr std::size_t kRamSize = 49152;  // $4000-$FFFF

struct RamImage {
  Bytes ram;  // kRamSize bytes, index = address - $4000
  SnapshotRegisters regs;
};

// A freshly initialised BASIC system whose one line calls `entry`, with the image
// at its address. When the stack words just below `clear` would land in the
// image or the user-defined graphics, RAMTOP moves down below them; SP and the
// system variables follow. `pushedBytes` reserves room below SP for a pushed PC.
// OrgBelowRam when the entry, the image or the stack would lie below $4000,
// DoesNotFit when the image runs past $FFFF.
Result<RamImage> buildRamImage(std::uint16_t clear, std::uint16_t entry,
                               std::span<const std::uint8_t> image, std::uint16_t imageAddress,
                               unsigned pushedBytes = 0);

// Appends the Z80 snapshot compression of `bytes` to `out`.
void compressZ80Block(Bytes& out, std::span<const std::uint8_t> bytes);

// The 48K form without paged blocks, the 128K form with them or for a program
// of a 128K machine (`machine128k`; what lies from $C000 up is then bank 0's,
// the bank the paging register holds there). Blocks in screen memory or the
// printer buffer are placed on their own.
Result<Bytes> writeSnaSnapshot(std::uint16_t clear, const ImageLayout& layout, bool machine128k = false);
// 48K version 1 or 128K version 3, as writeSnaSnapshot chooses.
Result<Bytes> writeZ80Snapshot(std::uint16_t clear, const ImageLayout& layout, bool machine128k = false);

// ---- Entries used by the driver ----

// A flat build as a tape (optional loader, the CODE block named `programName`, then
// the appended blocks) or as a snapshot (appended blocks and flags unused).
// A tape block in the reserved area fails with BlockOverBasicArea.
Result<Bytes> writeFlatImage(ImageFormat format, const FlatBuildResult& build,
                             std::string_view programName, bool basicLoader, bool autorun,
                             std::span<const AppendedBlock> namedBlocks,
                             std::span<const AppendedBlock> headlessBlocks);

// A split build's layout: a tape (with the bank-switching loader when a block is
// paged) or a snapshot (128K with paged blocks).
Result<Bytes> writeBankedImage(ImageFormat format, const ImageLayout& layout,
                               std::string_view programName, bool basicLoader, bool autorun);

// The tape road for a layout with at least one paged block.
Result<Bytes> writeBankedTape(bool plainTap, std::string_view name, const ImageLayout& layout,
                              bool basicLoader, bool autorun);

// The loader routine placed at `stubAddress` that pages in and loads every paged
// block of `layout` from tape, restores the paging and jumps to the entry.
Result<Bytes> buildBankSwitchStub(std::uint16_t stubAddress, const ImageLayout& layout);

}  // namespace mvn

// The flat and banked image entries, and the tape loader routine that pages each
// bank in at $C000 and loads its block through the ROM.
#include <fmt/format.h>

#include <algorithm>

#include "images/images.h"
#include "images/memory.h"

namespace mvn {
namespace {

using namespace image_detail;

constexpr std::size_t kNameLength = 10;

constexpr std::size_t kStubOpening = 20;
constexpr std::size_t kStubPerBlock = 31;
constexpr std::size_t kStubClosing = 19;
// Offsets in the closing part.
constexpr std::size_t kErrorHandler = 15;
constexpr std::size_t kSavedBankm = 18;

std::string_view cutName(std::string_view name) { return name.substr(0, std::min(name.size(), kNameLength)); }

// The fixed blocks as the tape loads them: those that end by `systemStart`
// (screen memory, the printer buffer) one by one in address order, the rest
// joined into one block, which must start above the BASIC area.
struct TapeParts {
  std::vector<PlacedBlock> low;
  FlatImage high;
};

Result<TapeParts> splitTapeBlocks(std::span<const PlacedBlock> fixed, std::uint32_t systemStart) {
  TapeParts parts;
  std::vector<PlacedBlock> high;
  for (const PlacedBlock& block : fixed) {
    if (block.bytes.empty()) continue;
    if (block.bytes.size() + 1 > kMaxTapeBlockBytes) return fail(ErrorCode::TapeBlockTooLarge);
    const std::uint32_t end = block.load_address + static_cast<std::uint32_t>(block.bytes.size());
    (end <= systemStart ? parts.low : high).push_back(block);
  }
  // Low blocks load one after the other: a byte covered twice is refused all the same.
  if (auto low = flattenBanks(parts.low); !low) return fail(low.error());
  std::stable_sort(parts.low.begin(), parts.low.end(),
                   [](const PlacedBlock& a, const PlacedBlock& b) { return a.load_address < b.load_address; });
  auto joined = flattenBanks(high);
  if (!joined) return fail(joined.error());
  parts.high = std::move(*joined);
  return parts;
}

std::uint32_t systemStartOf(bool machine128k) { return machine128k ? kSystemVariables128 : kSystemVariables48; }

// The loader for the parts: CLEAR just below the high block (`extra` bytes
// follow it), LOAD ""SCREEN$ for a whole screen, LOAD ""CODE for each other block.
Result<Bytes> loaderFor(const TapeParts& parts, std::size_t extra, std::uint16_t entry, bool autorun) {
  std::vector<LoaderLoad> loads;
  for (const PlacedBlock& block : parts.low)
    loads.push_back(block.load_address == kRamStart && block.bytes.size() == kScreenSize ? LoaderLoad::screen
                                                                                          : LoaderLoad::code);
  std::optional<std::uint16_t> clear;
  if (!parts.high.bytes.empty() || extra > 0) {
    loads.push_back(LoaderLoad::code);
    if (parts.high.address >= kRamStart) clear = static_cast<std::uint16_t>(parts.high.address - 1);
  }
  return buildBlockLoader(clear, loads, entry, autorun);
}

// From the system variables to the end of the loader and the room the ROM needs
// above it; sized for the longest entry number, so that it does not depend on it.
Result<AddressSpan> reservedAreaOf(const TapeParts& parts, std::size_t extra, bool machine128k, bool basicLoader,
                                   bool autorun) {
  if (!basicLoader) return AddressSpan{systemStartOf(machine128k), kProg};
  auto longest = loaderFor(parts, extra, 0xFFFF, autorun);
  if (!longest) return fail(longest.error());
  return AddressSpan{systemStartOf(machine128k), kProg + static_cast<std::uint32_t>(longest->size()) + kBasicWorkRoom};
}

// The loader (when asked for), each low block, then the high one with `tail`
// after it. BlockOverBasicArea when a block lies in the reserved area.
Result<TapeBuffer> writeLoadedBlocks(bool plainTap, std::string_view name, std::span<const PlacedBlock> fixed,
                                     Bytes tail, std::uint16_t entry, bool basicLoader, bool autorun,
                                     bool machine128k) {
  auto parts = splitTapeBlocks(fixed, systemStartOf(machine128k));
  if (!parts) return fail(parts.error());
  auto reserved = reservedAreaOf(*parts, tail.size(), machine128k, basicLoader, autorun);
  if (!reserved) return fail(reserved.error());
  if (blockInReservedArea(fixed, *reserved)) return fail(ErrorCode::BlockOverBasicArea);
  TapeBuffer tape = startTapeFile(plainTap);
  if (basicLoader) {
    auto program = loaderFor(*parts, tail.size(), entry, autorun);
    if (!program) return fail(program.error());
    if (auto st = writeTapeLoaderProgram(tape, *program); !st) return fail(st.error());
  }
  Bytes code = std::move(parts->high.bytes);
  code.insert(code.end(), tail.begin(), tail.end());
  const std::uint32_t base = parts->high.address;
  // The ROM would wrap the load round to address 0.
  if (base + code.size() > kRamEnd) return fail(ErrorCode::DoesNotFit);
  for (const PlacedBlock& block : parts->low)
    if (auto st = writeTapeCodeBlock(tape, name, block.load_address, block.bytes); !st) return fail(st.error());
  if (!code.empty())
    if (auto st = writeTapeCodeBlock(tape, name, static_cast<std::uint16_t>(base), code); !st)
      return fail(st.error());
  return tape;
}

Result<Bytes> writeFlatTape(bool plainTap, std::string_view name, std::span<const PlacedBlock> fixed,
                            std::uint16_t entry, bool basicLoader, bool autorun, bool machine128k) {
  if (std::all_of(fixed.begin(), fixed.end(), [](const PlacedBlock& b) { return b.bytes.empty(); }))
    return fail(ErrorCode::NoFixedRegionBlocks);
  auto tape = writeLoadedBlocks(plainTap, name, fixed, {}, entry, basicLoader, autorun, machine128k);
  if (!tape) return fail(tape.error());
  return std::move(tape->bytes);
}

}  // namespace

Result<AddressSpan> reservedTapeArea(std::span<const PlacedBlock> blocks, bool machine128k, bool basicLoader,
                                     bool autorun) {
  std::vector<PlacedBlock> fixed;
  for (const PlacedBlock& block : blocks)
    if (!block.paged()) fixed.push_back(block);
  auto parts = splitTapeBlocks(fixed, systemStartOf(machine128k));
  if (!parts) return fail(parts.error());
  // A paged layout's loader calls the bank-switching stub after the fixed blocks.
  const bool paged = fixed.size() < blocks.size();
  return reservedAreaOf(*parts, paged ? 1 : 0, machine128k, basicLoader, autorun);
}

std::optional<AddressSpan> blockInReservedArea(std::span<const PlacedBlock> blocks, AddressSpan reserved) {
  for (const PlacedBlock& block : blocks) {
    if (block.paged() || block.bytes.empty()) continue;
    const AddressSpan span{block.load_address, block.load_address + static_cast<std::uint32_t>(block.bytes.size())};
    if (span.start < reserved.end && reserved.start < span.end) return span;
  }
  return std::nullopt;
}

std::string describeReservedOverlap(AddressSpan block, AddressSpan reserved) {
  const bool loader = reserved.end > kProg;
  return fmt::format("at ${:04X}-${:04X} overlaps the system variables{} (${:04X}-${:04X}); it can load below "
                     "${:04X} or from ${:04X} up",
                     block.start, block.end - 1, loader ? " and the BASIC loader" : "", reserved.start,
                     reserved.end - 1, reserved.start, reserved.end);
}

Result<Bytes> buildBankSwitchStub(std::uint16_t stubAddress, const ImageLayout& layout) {
  std::size_t paged = 0;
  for (const PlacedBlock& block : layout.blocks) paged += block.paged() ? 1 : 0;
  const std::uint32_t closing = stubAddress + kStubOpening + kStubPerBlock * paged;
  const std::uint32_t savedBankm = closing + kSavedBankm;
  const std::uint32_t tapeError = closing + kErrorHandler;

  Bytes stub;
  stub.reserve(kStubOpening + kStubPerBlock * paged + kStubClosing);
  auto emit = [&stub](std::initializer_list<std::uint8_t> bytes) { stub.insert(stub.end(), bytes); };
  auto emitWord = [&stub](std::uint32_t value) { putWord(stub, value); };

  emit({0xF3});                    // di
  emit({0x3A, 0x5C, 0x5B});        // ld a,($5B5C)     ; BANKM
  emit({0x32}); emitWord(savedBankm);  // ld (savedBankm),a
  emit({0x3A, 0x5C, 0x5B});        // ld a,($5B5C)
  emit({0xF6, 0x10});              // or $10           ; ROM 1 holds the tape loader
  emit({0x32, 0x5C, 0x5B});        // ld ($5B5C),a
  emit({0x01, 0xFD, 0x7F});        // ld bc,$7FFD
  emit({0xED, 0x79});              // out (c),a
  for (const PlacedBlock& block : layout.blocks) {
    if (!block.paged()) continue;
    if (auto st = checkPagedBlock(block); !st) return fail(st.error());
    const auto page = static_cast<std::uint8_t>(*block.page);
    emit({0x3A, 0x5C, 0x5B});      // ld a,($5B5C)
    emit({0xE6, 0xF8});            // and $F8          ; clear the bank bits
    emit({0xF6, page});            // or page
    emit({0x32, 0x5C, 0x5B});      // ld ($5B5C),a
    emit({0x01, 0xFD, 0x7F});      // ld bc,$7FFD
    emit({0xED, 0x79});            // out (c),a        ; the bank at $C000
    emit({0xDD, 0x21}); emitWord(block.load_address);  // ld ix,address
    emit({0x11}); emitWord(static_cast<std::uint32_t>(block.bytes.size()));  // ld de,length
    emit({0x3E, 0xFF});            // ld a,$FF         ; data block flag
    emit({0x37});                  // scf              ; load, not verify
    emit({0xCD, 0x56, 0x05});      // call $0556       ; LD-BYTES
    emit({0xD2}); emitWord(tapeError);  // jp nc,tapeError
  }
  emit({0x3A}); emitWord(savedBankm);  // ld a,(savedBankm)
  emit({0x32, 0x5C, 0x5B});        // ld ($5B5C),a
  emit({0x01, 0xFD, 0x7F});        // ld bc,$7FFD
  emit({0xED, 0x79});              // out (c),a        ; the paging as found
  // The program starts with interrupts enabled, as it does from a flat tape.
  emit({0xFB});                    // ei
  emit({0xC3}); emitWord(layout.entry);  // jp entry
  emit({0xFB});                    // tapeError: ei
  emit({0xCF, 0x1A});              // rst 8 : defb $1A ; report R Tape loading error
  emit({0x00});                    // savedBankm: defb 0

  if (stubAddress + stub.size() > kWindow) return fail(ErrorCode::LoaderStubDoesNotFit);
  return stub;
}

Result<Bytes> writeBankedTape(bool plainTap, std::string_view name, const ImageLayout& layout,
                              bool basicLoader, bool autorun) {
  std::vector<PlacedBlock> fixed;
  for (const PlacedBlock& block : layout.blocks)
    if (!block.paged() && !block.bytes.empty()) fixed.push_back(block);
  if (fixed.empty()) return fail(ErrorCode::NoFixedRegionBlocks);
  // Paged blocks need a 128K machine. The stub follows the fixed blocks above
  // the BASIC area, which the loader calls.
  auto parts = splitTapeBlocks(fixed, systemStartOf(true));
  if (!parts) return fail(parts.error());
  const FlatImage& high = parts->high;
  const bool belowRam = std::any_of(fixed.begin(), fixed.end(),
                                    [](const PlacedBlock& b) { return b.load_address < kRamStart; });
  const std::uint32_t stubAddress = high.address + static_cast<std::uint32_t>(high.bytes.size());
  if (high.bytes.empty() || belowRam || stubAddress > kWindow) return fail(ErrorCode::FixedBlockOutsideFixedRegion);

  auto stub = buildBankSwitchStub(static_cast<std::uint16_t>(stubAddress), layout);
  if (!stub) return fail(stub.error());
  auto tape = writeLoadedBlocks(plainTap, cutName(name), fixed, std::move(*stub),
                                static_cast<std::uint16_t>(stubAddress), basicLoader, autorun, true);
  if (!tape) return fail(tape.error());
  for (const PlacedBlock& block : layout.blocks) {
    if (!block.paged()) continue;
    Bytes data{0xFF};
    data.insert(data.end(), block.bytes.begin(), block.bytes.end());
    if (auto st = writeTapeBlock(*tape, data); !st) return fail(st.error());
  }
  return std::move(tape->bytes);
}

Result<Bytes> writeBankedImage(ImageFormat format, const ImageLayout& layout,
                               std::string_view programName, bool basicLoader, bool autorun) {
  const auto clear = static_cast<std::uint16_t>(layout.entry - 1);
  switch (format) {
    case ImageFormat::sna:
      return writeSnaSnapshot(clear, layout);
    case ImageFormat::z80:
      return writeZ80Snapshot(clear, layout);
    case ImageFormat::tap:
    case ImageFormat::tzx:
      break;
  }
  const bool plainTap = format == ImageFormat::tap;
  const std::string_view name = cutName(programName);
  const bool paged = std::any_of(layout.blocks.begin(), layout.blocks.end(),
                                 [](const PlacedBlock& b) { return b.paged(); });
  if (paged) return writeBankedTape(plainTap, name, layout, basicLoader, autorun);
  return writeFlatTape(plainTap, name, layout.blocks, layout.entry, basicLoader, autorun, false);
}

Result<Bytes> writeFlatImage(ImageFormat format, const FlatBuildResult& build,
                             std::string_view programName, bool basicLoader, bool autorun,
                             std::span<const AppendedBlock> namedBlocks,
                             std::span<const AppendedBlock> headlessBlocks) {
  if (build.origin > 0xFFFF) return fail(ErrorCode::Overflow);
  const std::int64_t start = build.entry.value_or(static_cast<std::int64_t>(build.origin));
  if (start < 0 || start > 0xFFFF) return fail(ErrorCode::Overflow);
  const auto origin = static_cast<std::uint16_t>(build.origin);
  const auto entry = static_cast<std::uint16_t>(start);

  if (format == ImageFormat::sna || format == ImageFormat::z80) {
    ImageLayout layout;
    layout.blocks.push_back(PlacedBlock{build.image, std::nullopt, origin});
    layout.origin = origin;
    layout.entry = entry;
    const auto clear = static_cast<std::uint16_t>(entry - 1);
    return format == ImageFormat::sna ? writeSnaSnapshot(clear, layout, build.machine128k)
                                      : writeZ80Snapshot(clear, layout, build.machine128k);
  }

  const PlacedBlock program{build.image, std::nullopt, origin};
  auto tape = writeFlatTape(format == ImageFormat::tap, cutName(programName), std::span(&program, 1), entry,
                            basicLoader, autorun, build.machine128k);
  if (!tape) return tape;
  TapeBuffer buffer{std::move(*tape), format == ImageFormat::tap};
  for (const AppendedBlock& block : namedBlocks)
    if (auto st = writeTapeCodeBlock(buffer, block.name, 0, block.data); !st) return fail(st.error());
  for (const AppendedBlock& block : headlessBlocks)
    if (auto st = writeTapeBlock(buffer, block.data); !st) return fail(st.error());
  return std::move(buffer.bytes);
}

}  // namespace mvn

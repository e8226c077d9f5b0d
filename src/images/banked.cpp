// The flat and banked image entries, and the tape loader routine that pages each
// bank in at $C000 and loads its block through the ROM.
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

Result<Bytes> writeFlatTape(bool plainTap, std::string_view name, std::uint16_t origin,
                            std::uint16_t entry, std::span<const std::uint8_t> image,
                            bool basicLoader, bool autorun) {
  // The ROM would wrap the load round to address 0.
  if (origin + image.size() > kRamEnd) return fail(ErrorCode::DoesNotFit);
  TapeBuffer tape = startTapeFile(plainTap);
  if (basicLoader) {
    const Bytes program = buildBasicLoader(origin, entry, autorun);
    if (auto st = writeTapeLoaderProgram(tape, program); !st) return fail(st.error());
  }
  if (auto st = writeTapeCodeBlock(tape, name, origin, image); !st) return fail(st.error());
  return std::move(tape.bytes);
}

}  // namespace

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
  auto flat = flattenBanks(fixed);
  if (!flat) return fail(flat.error());
  const std::uint32_t base = flat->address;
  const std::uint32_t stubAddress = base + static_cast<std::uint32_t>(flat->bytes.size());
  if (base < kRamStart || stubAddress > kWindow) return fail(ErrorCode::FixedBlockOutsideFixedRegion);

  auto stub = buildBankSwitchStub(static_cast<std::uint16_t>(stubAddress), layout);
  if (!stub) return fail(stub.error());

  TapeBuffer tape = startTapeFile(plainTap);
  if (basicLoader) {
    const Bytes program =
        buildBasicLoader(static_cast<std::uint16_t>(base), static_cast<std::uint16_t>(stubAddress), autorun);
    if (auto st = writeTapeLoaderProgram(tape, program); !st) return fail(st.error());
  }
  Bytes code = std::move(flat->bytes);
  code.insert(code.end(), stub->begin(), stub->end());
  if (auto st = writeTapeCodeBlock(tape, cutName(name), static_cast<std::uint16_t>(base), code); !st)
    return fail(st.error());
  for (const PlacedBlock& block : layout.blocks) {
    if (!block.paged()) continue;
    Bytes data{0xFF};
    data.insert(data.end(), block.bytes.begin(), block.bytes.end());
    if (auto st = writeTapeBlock(tape, data); !st) return fail(st.error());
  }
  return std::move(tape.bytes);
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
  auto flat = flattenBanks(layout.blocks);
  if (!flat) return fail(flat.error());
  if (flat->bytes.empty()) return fail(ErrorCode::NoFixedRegionBlocks);
  return writeFlatTape(plainTap, name, flat->address, layout.entry, flat->bytes, basicLoader, autorun);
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
    return format == ImageFormat::sna ? writeSnaSnapshot(clear, layout) : writeZ80Snapshot(clear, layout);
  }

  auto tape = writeFlatTape(format == ImageFormat::tap, cutName(programName), origin, entry, build.image,
                            basicLoader, autorun);
  if (!tape) return tape;
  TapeBuffer buffer{std::move(*tape), format == ImageFormat::tap};
  for (const AppendedBlock& block : namedBlocks)
    if (auto st = writeTapeCodeBlock(buffer, block.name, 0, block.data); !st) return fail(st.error());
  for (const AppendedBlock& block : headlessBlocks)
    if (auto st = writeTapeBlock(buffer, block.data); !st) return fail(st.error());
  return std::move(buffer.bytes);
}

}  // namespace mvn

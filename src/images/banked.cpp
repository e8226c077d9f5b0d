// The flat and banked image entries, and the tape loader routine that pages each
// bank in at $C000 and loads its block through the ROM.
#include <algorithm>

#include "images/images.h"

namespace mvn {
namespace {

constexpr std::uint32_t kRamStart = 0x4000;
constexpr std::uint32_t kWindow = 0xC000;
constexpr std::uint32_t kBankSize = 0x4000;
constexpr std::size_t kNameLength = 10;

constexpr std::size_t kStubOpening = 20;
constexpr std::size_t kStubPerBlock = 31;
constexpr std::size_t kStubClosing = 19;
// Offsets in the closing part.
constexpr std::size_t kErrorHandler = 15;
constexpr std::size_t kSavedBankm = 18;

std::string_view cutName(std::string_view name) { return name.substr(0, std::min(name.size(), kNameLength)); }

void putWord(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

Result<Bytes> writeFlatTape(bool plainTap, std::string_view name, std::uint16_t origin,
                            std::uint16_t entry, std::span<const std::uint8_t> image,
                            bool basicLoader, bool autorun) {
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

  Bytes stub = {
      0xF3,              // di
      0x3A, 0x5C, 0x5B,  // ld a,($5B5C)      ; BANKM
  };
  stub.push_back(0x32);  // ld (savedBankm),a
  putWord(stub, savedBankm);
  stub.insert(stub.end(), {
                              0x3A, 0x5C, 0x5B,  // ld a,($5B5C)
                              0xF6, 0x10,        // or $10          ; ROM 1: the tape loader
                              0x32, 0x5C, 0x5B,  // ld ($5B5C),a
                              0x01, 0xFD, 0x7F,  // ld bc,$7FFD
                              0xED, 0x79,        // out (c),a
                          });
  for (const PlacedBlock& block : layout.blocks) {
    if (!block.paged()) continue;
    const std::uint32_t page = *block.page;
    if (page >= 8) return fail(ErrorCode::InvalidBankNumber);
    if (page == 2 || page == 5) return fail(ErrorCode::BankIsFixedRegion);
    if (block.load_address < kWindow || block.load_address - kWindow + block.bytes.size() > kBankSize)
      return fail(ErrorCode::PagedBlockOutsideWindow);
    stub.insert(stub.end(), {
                                0x3A, 0x5C, 0x5B,  // ld a,($5B5C)
                                0xE6, 0xF8,        // and $F8         ; clear the bank bits
                                0xF6, static_cast<std::uint8_t>(page),  // or page
                                0x32, 0x5C, 0x5B,  // ld ($5B5C),a
                                0x01, 0xFD, 0x7F,  // ld bc,$7FFD
                                0xED, 0x79,        // out (c),a       ; bank in at $C000
                                0xDD, 0x21,        // ld ix,address
                            });
    putWord(stub, block.load_address);
    stub.push_back(0x11);  // ld de,length
    putWord(stub, static_cast<std::uint32_t>(block.bytes.size()));
    stub.insert(stub.end(), {
                                0x3E, 0xFF,        // ld a,$FF        ; data block flag
                                0x37,              // scf             ; load, not verify
                                0xCD, 0x56, 0x05,  // call $0556      ; LD-BYTES
                                0xD2,              // jp nc,tapeError
                            });
    putWord(stub, tapeError);
  }
  stub.push_back(0x3A);  // ld a,(savedBankm)
  putWord(stub, savedBankm);
  stub.insert(stub.end(), {
                              0x32, 0x5C, 0x5B,  // ld ($5B5C),a
                              0x01, 0xFD, 0x7F,  // ld bc,$7FFD
                              0xED, 0x79,        // out (c),a       ; paging as found
                              // The program starts with interrupts on, as from the flat tape.
                              0xFB,  // ei
                              0xC3,  // jp entry
                          });
  putWord(stub, layout.entry);
  stub.insert(stub.end(), {
                              0xFB,  // tapeError: ei
                              0xCF,  // rst 8
                              0x1A,  // defb $1A        ; R Tape loading error
                              0x00,  // savedBankm: defb 0
                          });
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

  // The ROM would wrap the load round to address 0.
  if (origin + build.image.size() > 0x10000) return fail(ErrorCode::DoesNotFit);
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

// 48K SNA and Z80 snapshots (and the 128K Z80 form) of a freshly initialised BASIC
// system that calls the program, plus the block flattening the tapes share.
#include <algorithm>
#include <array>
#include <string>

#include "images/images.h"
#include "images/memory.h"

namespace mvn {
namespace {

using namespace image_detail;

constexpr std::uint32_t kUdg = 0xFF58;
constexpr std::uint32_t kBankm = 0x5B5C;
// The ERR_SP word and the GO SUB stack end marker sit at clear-3 .. clear.
constexpr unsigned kStackWords = 3;

constexpr std::array<std::uint8_t, 182> kSystemVariables = {
    0xFF, 0x00, 0x00, 0x00, 0x0D, 0x02, 0x20, 0x0D, 0x0D, 0x23, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x06, 0x00, 0x0B, 0x00, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00, 0x10, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x40, 0x00, 0xFF, 0xCC, 0x00, 0xFC, 0x7F, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x01, 0x38, 0x00, 0x00, 0xDE, 0x5C, 0x00, 0x00, 0xB6,
    0x5C, 0xB6, 0x5C, 0xCB, 0x5C, 0x00, 0x00, 0xCA, 0x5C, 0xDF, 0x5C, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xE2, 0x5C, 0xE2, 0x5C, 0xE2, 0x5C, 0x00, 0x92, 0x5C, 0x10, 0x02, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0xFF, 0x00, 0x00, 0x21,
    0x00, 0x5B, 0x21, 0x17, 0x00, 0x40, 0xE0, 0x50, 0x21, 0x18, 0x21, 0x17, 0x01, 0x38, 0x00, 0x38,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xFF, 0x7F, 0xFF, 0xFF,
};

constexpr std::array<std::uint8_t, 21> kChannels = {
    0xF4, 0x09, 0xA8, 0x10, 0x4B, 0xF4, 0x09, 0xC4, 0x15, 0x53, 0x81,
    0x0F, 0xC4, 0x15, 0x52, 0xF4, 0x09, 0xC4, 0x15, 0x50, 0x80,
};

// The letters A to U, 8 rows each, top row first.
constexpr std::array<std::uint8_t, 168> kUserGraphics = {
    0x00, 0x3C, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x00,  0x00, 0x7C, 0x42, 0x7C, 0x42, 0x42, 0x7C, 0x00,
    0x00, 0x3C, 0x42, 0x40, 0x40, 0x42, 0x3C, 0x00,  0x00, 0x78, 0x44, 0x42, 0x42, 0x44, 0x78, 0x00,
    0x00, 0x7E, 0x40, 0x7C, 0x40, 0x40, 0x7E, 0x00,  0x00, 0x7E, 0x40, 0x7C, 0x40, 0x40, 0x40, 0x00,
    0x00, 0x3C, 0x42, 0x40, 0x4E, 0x42, 0x3C, 0x00,  0x00, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00,
    0x00, 0x3E, 0x08, 0x08, 0x08, 0x08, 0x3E, 0x00,  0x00, 0x02, 0x02, 0x02, 0x42, 0x42, 0x3C, 0x00,
    0x00, 0x44, 0x48, 0x70, 0x48, 0x44, 0x42, 0x00,  0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7E, 0x00,
    0x00, 0x42, 0x66, 0x5A, 0x42, 0x42, 0x42, 0x00,  0x00, 0x42, 0x62, 0x52, 0x4A, 0x46, 0x42, 0x00,
    0x00, 0x3C, 0x42, 0x42, 0x42, 0x42, 0x3C, 0x00,  0x00, 0x7C, 0x42, 0x42, 0x7C, 0x40, 0x40, 0x00,
    0x00, 0x3C, 0x42, 0x42, 0x52, 0x4A, 0x3C, 0x00,  0x00, 0x7C, 0x42, 0x42, 0x7C, 0x44, 0x42, 0x00,
    0x00, 0x3C, 0x40, 0x3C, 0x02, 0x42, 0x3C, 0x00,  0x00, 0xFE, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00,
    0x00, 0x42, 0x42, 0x42, 0x42, 0x42, 0x3C, 0x00,
};

// Half-open address range [start, end).
struct HalfOpenRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

void pokeWord(Bytes& ram, std::uint32_t address, std::uint32_t value) {
  ram[address - kRamStart] = static_cast<std::uint8_t>(value & 0xFF);
  ram[address - kRamStart + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Moves RAMTOP down until the stack words (and `pushed` bytes below them) touch
// none of the occupied ranges, so neither the program nor the graphics overwrite
// the stack, nor the stack them.
Result<std::uint16_t> settleClearAddress(std::uint32_t clear, unsigned pushed,
                                         std::span<const HalfOpenRange> occupied) {
  const std::uint32_t below = kStackWords + pushed;
  for (;;) {
    if (clear < kRamStart + below) return fail(ErrorCode::OrgBelowRam);
    const std::uint32_t low = clear - below;
    auto hit = std::find_if(occupied.begin(), occupied.end(), [&](const HalfOpenRange& r) {
      return r.start <= clear && low < r.end;
    });
    if (hit == occupied.end()) return static_cast<std::uint16_t>(clear);
    if (hit->start == 0) return fail(ErrorCode::OrgBelowRam);
    clear = hit->start - 1;
  }
}

// The one-line program IF USR entry THEN.
Bytes snapshotBasicLine(std::uint16_t entry) {
  Bytes line{0x00, 0x0A, 0x00, 0x00, 0xFA, 0xC0};
  std::string digits = std::to_string(entry);
  line.insert(line.end(), digits.begin(), digits.end());
  line.insert(line.end(), {0x0E, 0x00, 0x00});
  putWord(line, entry);
  line.insert(line.end(), {0x00, 0xCB, 0x0D});
  const auto length = static_cast<std::uint16_t>(line.size() - 4);
  line[2] = static_cast<std::uint8_t>(length & 0xFF);
  line[3] = static_cast<std::uint8_t>(length >> 8);
  return line;
}

// Steps up to the user-defined graphics; the caller copies its blocks afterwards.
Result<RamImage> buildSystemRam(std::uint16_t requestedClear, std::uint16_t entry, unsigned pushed,
                                std::vector<HalfOpenRange> occupied) {
  if (entry < kRamStart) return fail(ErrorCode::OrgBelowRam);
  occupied.push_back({kUdg, kRamEnd});
  auto clear = settleClearAddress(requestedClear, pushed, occupied);
  if (!clear) return fail(clear.error());

  RamImage image;
  Bytes& ram = image.ram;
  ram.assign(kRamSize, 0);
  std::fill(ram.begin() + (0x5800 - kRamStart), ram.begin() + (0x5B00 - kRamStart), 0x38);
  std::copy(kSystemVariables.begin(), kSystemVariables.end(), ram.begin() + (0x5C00 - kRamStart));
  std::copy(kChannels.begin(), kChannels.end(), ram.begin() + (0x5CB6 - kRamStart));

  const Bytes line = snapshotBasicLine(entry);
  const std::uint32_t vars = kProg + static_cast<std::uint32_t>(line.size());
  pokeWord(ram, 0x5C3D, *clear - 3u);  // ERR_SP
  pokeWord(ram, 0x5C4B, vars);         // VARS
  pokeWord(ram, 0x5C59, vars + 1);     // E_LINE
  pokeWord(ram, 0x5C61, vars + 4);     // WORKSP
  pokeWord(ram, 0x5C63, vars + 4);     // STKBOT
  pokeWord(ram, 0x5C65, vars + 4);     // STKEND
  pokeWord(ram, 0x5CB2, *clear);       // RAMTOP
  std::copy(line.begin(), line.end(), ram.begin() + (kProg - kRamStart));
  // End of variables, then the edit line RUN ENTER.
  const std::array<std::uint8_t, 4> varsAndEdit = {0x80, 0xF7, 0x0D, 0x80};
  std::copy(varsAndEdit.begin(), varsAndEdit.end(), ram.begin() + (vars - kRamStart));
  // The error return address MAIN-4, then the GO SUB stack end marker at RAMTOP.
  const std::array<std::uint8_t, 4> stack = {0x03, 0x13, 0x00, 0x3E};
  std::copy(stack.begin(), stack.end(), ram.begin() + (*clear - 3u - kRamStart));
  std::copy(kUserGraphics.begin(), kUserGraphics.end(), ram.begin() + (kUdg - kRamStart));

  image.regs.sp = static_cast<std::uint16_t>(*clear - 3u);
  return image;
}

void putZ80MainHeader(Bytes& out, const SnapshotRegisters& regs, bool version1) {
  out.push_back(regs.a);
  out.push_back(regs.f);
  putWord(out, regs.bc);
  putWord(out, regs.hl);
  putWord(out, version1 ? regs.pc : 0);
  putWord(out, regs.sp);
  out.push_back(regs.i);
  out.push_back(regs.r & 0x7F);
  out.push_back(static_cast<std::uint8_t>((regs.r >> 7) | ((regs.border & 7) << 1) |
                                          (version1 ? 0x20 : 0x00)));
  putWord(out, regs.de);
  putWord(out, regs.bc2);
  putWord(out, regs.de2);
  putWord(out, regs.hl2);
  out.push_back(regs.a2);
  out.push_back(regs.f2);
  putWord(out, regs.iy);
  putWord(out, regs.ix);
  out.push_back(regs.iff1);
  out.push_back(regs.iff2);
  out.push_back(regs.interruptMode & 3);
}

bool anyPaged(const ImageLayout& layout) {
  return std::any_of(layout.blocks.begin(), layout.blocks.end(),
                     [](const PlacedBlock& b) { return b.paged(); });
}

// The blocks of a 48K snapshot's RAM: those in screen memory or the printer
// buffer are copied on their own, so the gap up to the program does not
// overwrite the system variables; the rest are joined.
struct SnapshotParts {
  std::vector<PlacedBlock> low;
  FlatImage high;
};

Result<SnapshotParts> splitSnapshotBlocks(std::span<const PlacedBlock> blocks) {
  if (auto all = flattenBanks(blocks); !all) return fail(all.error());
  SnapshotParts parts;
  std::vector<PlacedBlock> high;
  for (const PlacedBlock& block : blocks) {
    if (block.bytes.empty()) continue;
    const bool low = block.load_address >= kRamStart &&
                     block.load_address + block.bytes.size() <= kSystemVariables48;
    (low ? parts.low : high).push_back(block);
  }
  auto joined = flattenBanks(high);
  if (!joined) return fail(joined.error());
  parts.high = std::move(*joined);
  return parts;
}

Result<RamImage> build48kRam(std::uint16_t clear, const ImageLayout& layout, unsigned pushed) {
  auto parts = splitSnapshotBlocks(layout.blocks);
  if (!parts) return fail(parts.error());
  auto ram = buildRamImage(clear, layout.entry, parts->high.bytes, parts->high.address, pushed);
  if (!ram) return fail(ram.error());
  for (const PlacedBlock& block : parts->low)
    std::copy(block.bytes.begin(), block.bytes.end(), ram->ram.begin() + (block.load_address - kRamStart));
  return ram;
}

Result<Bytes> writeZ80Snapshot48(std::uint16_t clear, const ImageLayout& layout) {
  auto ram = build48kRam(clear, layout, 0);
  if (!ram) return fail(ram.error());
  Bytes out;
  putZ80MainHeader(out, ram->regs, true);
  compressZ80Block(out, ram->ram);
  out.insert(out.end(), {0x00, 0xED, 0xED, 0x00});
  return out;
}

// The last value written to $7FFD: bank 0 at $C000 and ROM 1 (48 BASIC), as
// the program's start-up code sets it.
constexpr std::uint8_t kPaging = 0x10;

// The eight banks of a 128K machine set up as a 48K one would be, BANKM and
// the paging register saying bank 0 is at $C000. Unless `fixedWindow`, fixed
// blocks and the stack must stay below the window that paged blocks share;
// with it, what lies from $C000 up is bank 0's.
struct Memory128 {
  RamImage ram;
  std::array<Bytes, 8> banks;
};

Result<Memory128> build128kMemory(std::uint16_t clear, const ImageLayout& layout, bool fixedWindow) {
  if (!fixedWindow && clear >= kWindow) return fail(ErrorCode::ClearAddressInPagingWindow);
  const std::uint32_t fixedEnd = fixedWindow ? kRamEnd : kWindow;

  std::vector<HalfOpenRange> fixedRanges;
  std::vector<bool> fixedUsed(fixedEnd - kRamStart, false);
  for (const PlacedBlock& block : layout.blocks) {
    if (block.paged()) continue;
    const std::uint32_t start = block.load_address;
    const std::uint32_t end = start + static_cast<std::uint32_t>(block.bytes.size());
    if (start < kRamStart || end > fixedEnd) return fail(ErrorCode::FixedBlockOutsideFixedRegion);
    for (std::uint32_t a = start; a < end; ++a) {
      if (fixedUsed[a - kRamStart]) return fail(ErrorCode::OverlappingBlocks);
      fixedUsed[a - kRamStart] = true;
    }
    if (end > start) fixedRanges.push_back({start, end});
  }

  auto ram = buildSystemRam(clear, layout.entry, 0, fixedRanges);
  if (!ram) return fail(ram.error());
  ram->ram[kBankm - kRamStart] = kPaging;
  for (const PlacedBlock& block : layout.blocks)
    if (!block.paged())
      std::copy(block.bytes.begin(), block.bytes.end(),
                ram->ram.begin() + (block.load_address - kRamStart));

  Memory128 memory{std::move(*ram), {}};
  std::array<Bytes, 8>& banks = memory.banks;
  for (Bytes& bank : banks) bank.assign(kBankSize, 0);
  const Bytes& view = memory.ram.ram;
  std::copy(view.begin(), view.begin() + kBankSize, banks[5].begin());
  std::copy(view.begin() + kBankSize, view.begin() + 2 * kBankSize, banks[2].begin());
  if (fixedWindow) std::copy(view.begin() + 2 * kBankSize, view.end(), banks[kPaging & 7].begin());

  std::array<std::vector<bool>, 8> bankUsed;
  for (auto& used : bankUsed) used.assign(kBankSize, false);
  if (fixedWindow)
    for (std::size_t i = 0; i < kBankSize; ++i) bankUsed[kPaging & 7][i] = fixedUsed[2 * kBankSize + i];
  for (const PlacedBlock& block : layout.blocks) {
    if (!block.paged()) continue;
    if (auto st = checkPagedBlock(block); !st) return fail(st.error());
    const std::uint32_t page = *block.page;
    const std::size_t offset = block.load_address - kWindow;
    for (std::size_t i = 0; i < block.bytes.size(); ++i) {
      if (bankUsed[page][offset + i]) return fail(ErrorCode::OverlappingBlocks);
      bankUsed[page][offset + i] = true;
      banks[page][offset + i] = block.bytes[i];
    }
  }
  return memory;
}

Result<Bytes> writeZ80Snapshot128(std::uint16_t clear, const ImageLayout& layout, bool fixedWindow) {
  auto memory = build128kMemory(clear, layout, fixedWindow);
  if (!memory) return fail(memory.error());
  const SnapshotRegisters& regs = memory->ram.regs;
  Bytes out;
  putZ80MainHeader(out, regs, false);
  putWord(out, 54);
  Bytes extra(54, 0);
  extra[0] = static_cast<std::uint8_t>(regs.pc & 0xFF);
  extra[1] = static_cast<std::uint8_t>(regs.pc >> 8);
  extra[2] = 4;  // 128K
  extra[3] = kPaging;
  out.insert(out.end(), extra.begin(), extra.end());
  for (std::size_t bank = 0; bank < memory->banks.size(); ++bank) {
    const Bytes& data = memory->banks[bank];
    Bytes packed;
    compressZ80Block(packed, data);
    const auto pageNumber = static_cast<std::uint8_t>(bank + 3);
    if (packed.size() < kBankSize) {
      putWord(out, static_cast<std::uint16_t>(packed.size()));
      out.push_back(pageNumber);
      out.insert(out.end(), packed.begin(), packed.end());
    } else {
      putWord(out, 0xFFFF);
      out.push_back(pageNumber);
      out.insert(out.end(), data.begin(), data.end());
    }
  }
  return out;
}

// The 27-byte SNA header; the 48K form has the PC pushed below `sp`.
void putSnaHeader(Bytes& out, const SnapshotRegisters& r, std::uint16_t sp) {
  out.push_back(r.i);
  putWord(out, r.hl2);
  putWord(out, r.de2);
  putWord(out, r.bc2);
  out.push_back(r.f2);
  out.push_back(r.a2);
  putWord(out, r.hl);
  putWord(out, r.de);
  putWord(out, r.bc);
  putWord(out, r.iy);
  putWord(out, r.ix);
  out.push_back(r.iff2 ? 0x04 : 0x00);
  out.push_back(r.r);
  out.push_back(r.f);
  out.push_back(r.a);
  putWord(out, sp);
  out.push_back(r.interruptMode);
  out.push_back(r.border & 7);
}

// The 128K SNA: banks 5, 2 and the paged one as the 48K form's RAM, then the
// PC, the paging register, TR-DOS off, and the other banks in order.
Result<Bytes> writeSnaSnapshot128(std::uint16_t clear, const ImageLayout& layout, bool fixedWindow) {
  auto memory = build128kMemory(clear, layout, fixedWindow);
  if (!memory) return fail(memory.error());
  const SnapshotRegisters& r = memory->ram.regs;
  constexpr std::size_t paged = kPaging & 7;
  Bytes out;
  out.reserve(27 + 8 * kBankSize + 4);
  putSnaHeader(out, r, r.sp);
  for (std::size_t bank : {std::size_t{5}, std::size_t{2}, paged})
    out.insert(out.end(), memory->banks[bank].begin(), memory->banks[bank].end());
  putWord(out, r.pc);
  out.push_back(kPaging);
  out.push_back(0);
  for (std::size_t bank = 0; bank < memory->banks.size(); ++bank)
    if (bank != 5 && bank != 2 && bank != paged)
      out.insert(out.end(), memory->banks[bank].begin(), memory->banks[bank].end());
  return out;
}

}  // namespace

Result<FlatImage> flattenBanks(std::span<const PlacedBlock> blocks) {
  if (std::any_of(blocks.begin(), blocks.end(), [](const PlacedBlock& b) { return b.paged(); }))
    return fail(ErrorCode::BankedImageIsNotFlat);
  std::uint32_t low = kRamEnd, high = 0;
  for (const PlacedBlock& block : blocks) {
    if (block.bytes.empty()) continue;
    low = std::min<std::uint32_t>(low, block.load_address);
    high = std::max<std::uint32_t>(high, block.load_address + static_cast<std::uint32_t>(block.bytes.size()));
  }
  FlatImage flat;
  if (high == 0) return flat;
  // Memory ends at $FFFF: a block running past it has no address to load to.
  if (high > kRamEnd) return fail(ErrorCode::DoesNotFit);
  flat.address = static_cast<std::uint16_t>(low);
  flat.bytes.assign(high - low, 0);
  std::vector<bool> used(high - low, false);
  for (const PlacedBlock& block : blocks) {
    const std::size_t offset = block.load_address - low;
    for (std::size_t i = 0; i < block.bytes.size(); ++i) {
      if (used[offset + i]) return fail(ErrorCode::OverlappingBlocks);
      used[offset + i] = true;
      flat.bytes[offset + i] = block.bytes[i];
    }
  }
  return flat;
}

Result<RamImage> buildRamImage(std::uint16_t clear, std::uint16_t entry,
                               std::span<const std::uint8_t> image, std::uint16_t imageAddress,
                               unsigned pushedBytes) {
  std::vector<HalfOpenRange> occupied;
  const std::uint32_t end = imageAddress + static_cast<std::uint32_t>(image.size());
  if (!image.empty()) {
    if (imageAddress < kRamStart) return fail(ErrorCode::OrgBelowRam);
    if (end > kRamEnd) return fail(ErrorCode::DoesNotFit);
    occupied.push_back({imageAddress, end});
  }
  auto ram = buildSystemRam(clear, entry, pushedBytes, std::move(occupied));
  if (!ram) return fail(ram.error());
  std::copy(image.begin(), image.end(), ram->ram.begin() + (imageAddress - kRamStart));
  return ram;
}

void compressZ80Block(Bytes& out, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::uint8_t b = bytes[i];
    std::size_t run = 1;
    while (i + run < n && bytes[i + run] == b && run < 255) ++run;
    if (run >= 5 || (b == 0xED && run >= 2)) {
      out.insert(out.end(), {0xED, 0xED, static_cast<std::uint8_t>(run), b});
      i += run;
    } else if (run >= 2) {
      out.insert(out.end(), run, b);
      i += run;
    } else {
      out.push_back(b);
      ++i;
      // A run right after a single ED would read as ED ED: pass the next byte as is.
      if (b == 0xED && i < n) out.push_back(bytes[i++]);
    }
  }
}

Result<Bytes> writeSnaSnapshot(std::uint16_t clear, const ImageLayout& layout, bool machine128k) {
  if (anyPaged(layout) || machine128k) return writeSnaSnapshot128(clear, layout, !anyPaged(layout));
  // Two bytes below the stack words receive the pushed PC.
  auto ram = build48kRam(clear, layout, 2);
  if (!ram) return fail(ram.error());
  const SnapshotRegisters& r = ram->regs;
  const auto sp = static_cast<std::uint16_t>(r.sp - 2);
  pokeWord(ram->ram, sp, r.pc);

  Bytes out;
  out.reserve(27 + kRamSize);
  putSnaHeader(out, r, sp);
  out.insert(out.end(), ram->ram.begin(), ram->ram.end());
  return out;
}

Result<Bytes> writeZ80Snapshot(std::uint16_t clear, const ImageLayout& layout, bool machine128k) {
  if (anyPaged(layout)) return writeZ80Snapshot128(clear, layout, false);
  return machine128k ? writeZ80Snapshot128(clear, layout, true) : writeZ80Snapshot48(clear, layout);
}

}  // namespace mvn

// The builder's screens and header fields, and the assembly of the .nex file.
#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "common/text.h"
#include "nex/nex.h"
#include "nex/nex_internal.h"

namespace mvn {

namespace {

using namespace nex;

// 256 entries of two bytes each.
constexpr std::size_t kPaletteSize = 512;
// 256 by 192 pixels at one byte each; the LoRes size below is 128 by 96 in the same way.
constexpr std::size_t kLayer2Size = 49152;
constexpr std::size_t kUlaSize = 6912;
constexpr std::size_t kLoResSize = 12288;
constexpr std::size_t kHiResSize = 12288;
constexpr std::size_t kHiColourSize = 12288;
constexpr std::size_t kHeaderSize = 512;

// These bits are combined in screenFlags, which becomes header byte 10 and also decides which
// blocks assembleNexImage appends.
constexpr std::uint8_t kFlagLayer2 = 0x01;
constexpr std::uint8_t kFlagUla = 0x02;
constexpr std::uint8_t kFlagLoRes = 0x04;
constexpr std::uint8_t kFlagHiRes = 0x08;
constexpr std::uint8_t kFlagHiColour = 0x10;
constexpr std::uint8_t kFlagNoPalette = 0x80;

constexpr std::size_t kBmpPaletteOffset = 54;
// 54 bytes of headers plus 256 palette entries of 4 bytes: 54 + 1024 = 1078. bmpPalette reads up
// to this point without checks of its own.
constexpr std::size_t kBmpMinLayer2 = 1078;
constexpr std::size_t kBmpMinLoRes = 7990;

// A screen file read whole, or nothing after the missing-file message.
Result<std::optional<std::string>> readScreenFile(NexBuilder& b, std::string_view name) {
  auto data = readDataFile(std::string(name));
  if (data) return std::optional<std::string>(std::move(*data));
  if (data.error() != ErrorCode::FileNotFound) return fail(data.error());
  say(b, fmt::format("Can't find file '{}\n", name));
  return std::optional<std::string>();
}

// The first bytes of the file, zero-padded to the block's fixed size.
void fillScreen(NexBytes& screen, std::string_view data) {
  std::fill(screen.begin(), screen.end(), std::uint8_t{0});
  std::copy_n(data.begin(), std::min(screen.size(), data.size()), screen.begin());
}

// Besides the flag this sets screenSet, which lets assembleNexImage produce a file even when no
// bank was filled.
void markScreen(NexBuilder& b, std::uint8_t flag, std::string_view name, bool loaded) {
  if (loaded) say(b, fmt::format("Loading Screen '{}'\n", name));
  b.headerFields.screenFlags |= flag;
  b.screenSet = true;
}

// A missing file is not an error here: readScreenFile has reported it and the script goes on. With
// flagWhenMissing the flag is still set, so the block is written with what it already holds, zeros
// unless an earlier load filled it.
Status loadWholeScreen(NexBuilder& b, std::string_view name, NexBytes& screen, std::uint8_t flag,
                       bool flagWhenMissing) {
  auto data = readScreenFile(b, name);
  if (!data) return fail(data.error());
  if (!*data) {
    if (flagWhenMissing) markScreen(b, flag, name, false);
    return {};
  }
  fillScreen(screen, **data);
  markScreen(b, flag, name, true);
  return {};
}

// The cast keeps bytes from 0x80 up from turning negative where char is signed.
std::uint8_t byteAt(std::string_view data, std::size_t i) { return static_cast<std::uint8_t>(data[i]); }

// 256 BGRx entries at offset 54 become Next palette entries (RRRGGGBB, 0).
NexBytes bmpPalette(std::string_view bmp) {
  NexBytes palette(kPaletteSize, 0);
  for (std::size_t i = 0; i < 256; ++i) {
    std::uint8_t blue = byteAt(bmp, kBmpPaletteOffset + 4 * i);
    std::uint8_t green = byteAt(bmp, kBmpPaletteOffset + 4 * i + 1);
    std::uint8_t red = byteAt(bmp, kBmpPaletteOffset + 4 * i + 2);
    // Keeps the top 3 bits of red, 3 of green and 2 of blue. Red 0xFF, green 0x60 and blue 0x80
    // give 0xE0 | 0x0C | 0x02 = 0xEE. The second byte of the entry stays 0.
    palette[2 * i] = static_cast<std::uint8_t>((red & 0xE0) | ((green >> 3) & 0x1C) | (blue >> 6));
  }
  return palette;
}

// Rows of the bitmap in screen order: a positive height stores them bottom-up.
Status copyBmpPixels(std::string_view bmp, NexBytes& pixels, std::size_t rows, std::size_t rowBytes) {
  std::size_t pixelOffset = byteAt(bmp, 10) | (byteAt(bmp, 11) << 8);
  // Checked before copying, so a short file leaves the pixel block unchanged.
  if (pixelOffset + rows * rowBytes > bmp.size()) return fail(ErrorCode::FileTooShort);
  // Byte 25 is the top byte of the little-endian height, so its high bit is the sign.
  bool topDown = (byteAt(bmp, 25) & 0x80) != 0;
  for (std::size_t i = 0; i < rows; ++i) {
    // With 192 rows stored bottom-up, file row 0 goes to screen row 191 and file row 191 to screen
    // row 0.
    std::size_t row = topDown ? i : rows - 1 - i;
    std::copy_n(bmp.begin() + static_cast<std::ptrdiff_t>(pixelOffset + i * rowBytes), rowBytes,
                pixels.begin() + static_cast<std::ptrdiff_t>(row * rowBytes));
  }
  return {};
}

// Stores the low byte first: 0x8000 becomes 00 80.
void putWord(NexBytes& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Lays the fields out at the fixed offsets of the .nex header; bytes not set here stay zero. The
// bank flags start at 18 and the next field is at 130, so there is room for 112 of them.
NexBytes buildHeader(const NexHeaderFields& h) {
  NexBytes out(kHeaderSize, 0);
  std::copy_n("Next", 4, out.begin());
  std::copy(h.version.begin(), h.version.end(), out.begin() + 4);
  out[8] = h.ramRequired;
  out[9] = h.bankCount;
  out[10] = h.screenFlags;
  out[11] = h.borderColour;
  putWord(out, 12, h.sp);
  putWord(out, 14, h.pc);
  putWord(out, 16, h.fileCount);
  std::copy(h.bankPresent.begin(), h.bankPresent.end(), out.begin() + 18);
  out[130] = h.loadingBar;
  out[131] = h.loadingBarColour;
  out[132] = h.bankDelay;
  out[133] = h.startDelay;
  out[134] = h.preserveRegisters;
  std::copy(h.coreVersion.begin(), h.coreVersion.end(), out.begin() + 135);
  out[138] = h.hiResColour;
  out[139] = h.entryBank;
  return out;
}

void append(NexBytes& out, const NexBytes& block) { out.insert(out.end(), block.begin(), block.end()); }

}  // namespace

namespace nex {

Status loadUlaScreen(NexBuilder& b, std::string_view arg) { return loadWholeScreen(b, arg, b.ulaScreen, kFlagUla, false); }

Status loadHiColourScreen(NexBuilder& b, std::string_view arg) {
  return loadWholeScreen(b, arg, b.hiColourScreen, kFlagHiColour, false);
}

// The argument is a file name with an optional colour after a comma. The colour is applied even
// when the file is missing, since that case still counts as loaded.
Status loadHiResScreen(NexBuilder& b, std::string_view arg) {
  auto parts = splitOnComma(arg);
  if (auto loaded = loadWholeScreen(b, parts[0], b.hiResScreen, kFlagHiRes, true); !loaded) return loaded;
  if (parts.size() >= 2) {
    auto colour = readByteField(parts[1]);
    if (!colour) return fail(colour.error());
    b.headerFields.hiResColour = *colour;
  }
  return {};
}

Status loadLoResBmp(NexBuilder& b, std::string_view arg) {
  auto data = readScreenFile(b, arg);
  if (!data) return fail(data.error());
  if (!*data) return {};
  const std::string& bmp = **data;
  // Makes the palette read below stay within the file; copyBmpPixels makes its own check for the
  // pixels.
  if (bmp.size() < kBmpMinLoRes) return fail(ErrorCode::FileTooShort);
  b.loResPalette = bmpPalette(bmp);
  if (auto copied = copyBmpPixels(bmp, b.loResPixels, 96, 128); !copied) return copied;
  markScreen(b, kFlagLoRes, arg, true);
  return {};
}

// Takes an optional '!', an optional "8,", the file name and up to five byte fields.
// "!8,pic.bmp,7,1" loads pic.bmp without its palette, sets borderColour to 7 and loadingBar to 1,
// and leaves the other three fields alone. Unlike the other screen loaders, a missing file is an
// error here.
Status loadLayer2Bmp(NexBuilder& b, std::string_view t) {
  if (t.empty()) return fail(ErrorCode::EmptyBmpDirective);
  if (t.front() == ',') {
    // A lone number after the comma is accepted and has no effect.
    auto ignored = readDecimal(t.substr(1));
    if (!ignored) return fail(ignored.error());
    return {};
  }
  bool noPalette = false;
  if (t.front() == '!') {
    noPalette = true;
    t.remove_prefix(1);
  }
  if (!t.empty() && t.front() == '8') {
    t.remove_prefix(1);
    if (!t.empty() && t.front() == ',') t.remove_prefix(1);
  }
  auto parts = splitOnComma(t);
  const std::string& name = parts[0];
  if (name.empty()) return fail(ErrorCode::EmptyBmpDirective);
  auto data = readDataFile(name);
  if (!data) return fail(data.error());
  if (data->size() < kBmpMinLayer2) return fail(ErrorCode::FileTooShort);
  b.layer2Palette = bmpPalette(*data);
  if (auto copied = copyBmpPixels(*data, b.layer2Pixels, 192, 256); !copied) return copied;
  // Bits are only added, so a no-palette flag set once stays for later loads. The same flag also
  // leaves out the LoRes palette in assembleNexImage.
  b.headerFields.screenFlags |= noPalette ? (kFlagNoPalette | kFlagLayer2) : kFlagLayer2;
  // The flag argument is 0 because the bits were set just above; the call is needed for the
  // message and screenSet.
  markScreen(b, 0, name, true);
  // The order of this array is the order of the values after the file name. Missing trailing
  // values keep their fields, and values past the fifth are ignored.
  std::uint8_t* fields[] = {&b.headerFields.borderColour, &b.headerFields.loadingBar,
                            &b.headerFields.loadingBarColour, &b.headerFields.bankDelay, &b.headerFields.startDelay};
  for (std::size_t i = 0; i < std::size(fields) && i + 1 < parts.size(); ++i) {
    auto v = readByteField(parts[i + 1]);
    if (!v) return fail(v.error());
    *fields[i] = *v;
  }
  return {};
}

// Needs at least three comma-separated bytes and ignores further ones. They are stored as they are
// read, so a bad third value leaves the first two changed.
Status setCoreVersion(NexBuilder& b, std::string_view arg) {
  auto parts = splitOnComma(arg);
  if (parts.size() < 3) return fail(ErrorCode::WrongCoreRequired);
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = readByteField(parts[i]);
    if (!v) return fail(v.error());
    b.headerFields.coreVersion[i] = *v;
  }
  const auto& c = b.headerFields.coreVersion;
  say(b, fmt::format("Requires Core {}.{}.{} or greater\n", c[0], c[1], c[2]));
  return {};
}

}  // namespace nex

// Gives the blocks their full size up front, which the loaders and assembleNexImage rely on. The
// writer is kept as a plain pointer and not owned, so the string must outlive the builder's use.
Result<NexBuilder> initNexBuilder(std::string* writer) {
  NexBuilder b;
  try {
    b.layer2Palette.assign(kPaletteSize, 0);
    b.layer2Pixels.assign(kLayer2Size, 0);
    b.ulaScreen.assign(kUlaSize, 0);
    b.loResPalette.assign(kPaletteSize, 0);
    b.loResPixels.assign(kLoResSize, 0);
    b.hiResScreen.assign(kHiResSize, 0);
    b.hiColourScreen.assign(kHiColourSize, 0);
    b.bankMemory.assign(kNexBankCount * kNexBankSize, 0);
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
  b.writer = writer;
  return b;
}

// Applies the values one by one: if sp is invalid, pc has already been stored and reported.
Status setPcSp(NexBuilder& b, std::string_view pc, std::optional<std::string_view> sp,
               std::optional<std::string_view> entryBank) {
  auto pcValue = readWordField(pc);
  if (!pcValue) return fail(pcValue.error());
  b.headerFields.pc = *pcValue;
  say(b, fmt::format("PC=${}\n", hex4(*pcValue)));
  if (sp) {
    auto spValue = readWordField(*sp);
    if (!spValue) return fail(spValue.error());
    b.headerFields.sp = *spValue;
    say(b, fmt::format("SP=${}\n", hex4(*spValue)));
  }
  if (entryBank) return setEntryBank(b, *entryBank);
  return {};
}

Status setEntryBank(NexBuilder& b, std::string_view bank) {
  auto n = readByteField(bank);
  if (!n) return fail(n.error());
  b.headerFields.entryBank = *n;
  // A nonzero entry bank raises the format to V1.2 unless the version is already 12 or above. Bank
  // 0 leaves the version as it is, and nothing here lowers it again.
  if (*n != 0 && b.versionMinor <= 11) {
    b.versionMinor = 12;
    b.headerFields.version = {'V', '1', '.', '2'};
    say(b, fmt::format("Entry Bank={}\n", *n));
  }
  return {};
}

// Returns an empty optional when there is nothing to write, which is distinct from an error. It
// also fills bankCount and ramRequired in the builder's header, so it has to run after the script
// is done.
Result<std::optional<NexBytes>> assembleNexImage(NexBuilder& b, std::optional<std::int64_t> ramSizeMb) {
  if (b.highestRealBank < 0 && !b.screenSet) return std::optional<NexBytes>();
  if (ramSizeMb && (*ramSizeMb < 1 || *ramSizeMb > 256)) return fail(ErrorCode::NumberOutOfRange);
  NexHeaderFields& h = b.headerFields;
  say(b, fmt::format("Generating NEX file in {} format\n", std::string_view(h.version.data(), h.version.size())));
  h.bankCount = static_cast<std::uint8_t>(std::count_if(h.bankPresent.begin(), h.bankPresent.end(),
                                                        [](std::uint8_t p) { return p != 0; }));
  if (ramSizeMb) {
    // The byte holds N - 1, which lets 256 fit as 255; the range check above prevents a wrapped
    // value.
    h.ramRequired = static_cast<std::uint8_t>(*ramSizeMb - 1);
  } else {
    // Without a given size, a used bank numbered 48 or higher makes this 1, reported as 2MB. If
    // the highest used bank is 47 it stays 0, reported as 1MB.
    h.ramRequired = std::any_of(h.bankPresent.begin() + 48, h.bankPresent.end(), [](std::uint8_t p) { return p != 0; })
                        ? 1
                        : 0;
  }
  say(b, fmt::format("Generating NEX file for {}MB machine\n", h.ramRequired + 1));

  NexBytes out;
  try {
    out = buildHeader(h);
    std::uint8_t flags = h.screenFlags;
    bool palettes = (flags & kFlagNoPalette) == 0;
    // The order of these appends is the order of the blocks in the file, with a palette directly
    // before its pixels.
    if ((flags & kFlagLayer2) && palettes) append(out, b.layer2Palette);
    if (flags & kFlagLayer2) append(out, b.layer2Pixels);
    if (flags & kFlagUla) append(out, b.ulaScreen);
    if ((flags & kFlagLoRes) && palettes) append(out, b.loResPalette);
    if (flags & kFlagLoRes) append(out, b.loResPixels);
    if (flags & kFlagHiRes) append(out, b.hiResScreen);
    if (flags & kFlagHiColour) append(out, b.hiColourScreen);
    for (std::size_t k = 0; k < kNexBankCount; ++k) {
      // Position k of the file's order holds the bank whose realBank is k.
      std::size_t bankNumber = k;
      // Searches for the inverse of realBank among banks 0 to 7; for other positions the bank
      // number equals k. If realBank(5) were 0, position 0 would belong to bank 5.
      for (std::size_t n = 0; n < 8; ++n)
        if (realBank(static_cast<std::int64_t>(n)) == static_cast<std::int64_t>(k)) bankNumber = n;
      // Presence is indexed by bank number but bankMemory by file position, so the two indexes
      // must not be swapped.
      if (!h.bankPresent[bankNumber]) continue;
      auto slot = b.bankMemory.begin() + static_cast<std::ptrdiff_t>(k * kNexBankSize);
      out.insert(out.end(), slot, slot + static_cast<std::ptrdiff_t>(kNexBankSize));
    }
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
  return std::optional<NexBytes>(std::move(out));
}

}  // namespace mvn

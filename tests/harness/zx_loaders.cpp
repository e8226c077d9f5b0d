// Getting programs into the machine: raw binaries, TAP files through the ROM, and
// SNA and Z80 snapshots.
#include <fmt/format.h>
#include <z80ex/z80ex.h>

#include <algorithm>

#include "common/text.h"
#include "harness/zx_machine.h"

namespace mvn::zx {
namespace {

// An SNA file has no signature, so its length alone tells the layouts apart. The four bytes added
// for 128K are the PC, the paging value and one byte that the loader does not read.
constexpr std::size_t kSnaHeader = 27;
constexpr std::size_t kSna48Size = kSnaHeader + 3 * kBankSize;       // 49179
constexpr std::size_t kSna128Size = kSna48Size + 4 + 5 * kBankSize;  // 131103
constexpr std::size_t kSna128BigSize = kSna128Size + kBankSize;      // 147487

// Reads a little-endian word: bytes $34 $12 give $1234. There is no bounds check, so the caller
// must know that at + 1 lies inside the span.
std::uint16_t word(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Expands a Z80-snapshot block (ED ED count byte runs) into exactly out.size()
// bytes. Returns the number of input bytes used, or nothing when the input runs
// out first or a run overflows the output.
std::optional<std::size_t> expandZ80Block(std::span<const std::uint8_t> in,
                                          std::span<std::uint8_t> out) {
  std::size_t i = 0, o = 0;
  // The output size ends the loop, not the input, so bytes after the last one needed stay unread.
  // For example ED ED 05 00 writes five zeros and moves the input on by four.
  while (o < out.size()) {
    if (i >= in.size()) return std::nullopt;
    // A single ED, or one that is the last input byte, is an ordinary byte and goes to the copy
    // branch.
    if (in[i] == 0xED && i + 1 < in.size() && in[i + 1] == 0xED) {
      if (i + 3 >= in.size()) return std::nullopt;
      std::size_t count = in[i + 2];
      // Checked before the fill, so a run that would pass the end writes nothing. A count of 0
      // also writes nothing but still uses up its four bytes, so the loop moves on.
      if (o + count > out.size()) return std::nullopt;
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(o), count, in[i + 3]);
      o += count;
      i += 4;
    } else {
      out[o++] = in[i++];
    }
  }
  return i;
}

// The RAM bank a Z80 snapshot page fills: 128K pages 3-10 are banks 0-7; the 48K
// pages 8, 4 and 5 hold $4000, $8000 and $C000. -1 for any other page.
int bankOfZ80Page(int page, bool is128k) {
  if (is128k) return page >= 3 && page <= 10 ? page - 3 : -1;
  switch (page) {
    case 8: return 5;
    case 4: return 2;
    case 5: return 0;
    default: return -1;
  }
}

// The same number means different hardware in the two header versions: mode 3 is a 128K in version
// 2 and a 48K in version 3. The version must therefore be known before the mode is read.
bool isZ80Mode128k(bool version2, int mode) {
  return version2 ? (mode == 3 || mode == 4) : (mode == 4 || mode == 5 || mode == 6 || mode == 12);
}

bool isZ80Mode48k(bool version2, int mode) {
  return version2 ? (mode == 0 || mode == 1) : (mode == 0 || mode == 1 || mode == 3);
}

// Takes what follows the last dot in lower case, so "hello.TZX" gives "tzx". A name without a dot
// gives an empty string, which matches no format.
std::string extensionOf(std::string_view fileName) {
  auto dot = fileName.rfind('.');
  return dot == std::string_view::npos ? "" : asciiLower(fileName.substr(dot + 1));
}

}  // namespace

// Picks the machine to create before a file is loaded into it. It looks only at the name, the size
// and a few header bytes and reports no errors: whatever it does not recognise gets the 48K model,
// and the loader then judges the contents.
Model modelForFile(std::string_view fileName, std::span<const std::uint8_t> b) {
  std::string ext = extensionOf(fileName);
  if (ext == "nex") return Model::Next;
  if (ext == "sna" && (b.size() == kSna128Size || b.size() == kSna128BigSize))
    return Model::Spectrum128K;
  // A zero PC at offset 6 marks the longer header, whose hardware mode is at offset 34; hence the
  // 35 bytes. An extra header of 23 bytes means version 2.
  if (ext == "z80" && b.size() >= 35 && word(b, 6) == 0 && isZ80Mode128k(word(b, 30) == 23, b[34]))
    return Model::Spectrum128K;
  return Model::Spectrum48K;
}

Status Machine::loadBinary(std::uint16_t address, std::span<const std::uint8_t> bytes) {
  // The sum is made in size_t and does not wrap at 64K, so $8000 bytes at $8000 give exactly
  // $10000 and still fit.
  if (address < 0x4000 || address + bytes.size() > 0x10000)
    return failWith(ErrorCode::DoesNotFit,
                    fmt::format("a binary of {} bytes at ${:04X} does not fit in RAM ($4000-$FFFF)",
                                bytes.size(), address));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    writeByte(static_cast<std::uint16_t>(address + i), bytes[i]);
  return {};
}

// Splits the file into blocks, each a length word and that many bytes. The whole file is parsed
// before startTape(), so a bad block near the end is refused before the machine is booted or given
// a tape.
Status Machine::loadTap(std::span<const std::uint8_t> bytes) {
  std::vector<TapeBlock> blocks;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 2)
      return failWith(ErrorCode::UnexpectedEof,
                      fmt::format("truncated TAP: a block length at offset {} is cut off", at));
    std::size_t length = word(bytes, at);
    // The check above guarantees at least two bytes here, so the unsigned subtraction cannot wrap.
    if (bytes.size() - at - 2 < length)
      return failWith(ErrorCode::UnexpectedEof,
                      fmt::format("truncated TAP: block {} at offset {} needs {} bytes, {} left",
                                  blocks.size() + 1, at, length, bytes.size() - at - 2));
    auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at + 2);
    blocks.push_back(
        {std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(length))});
    at += 2 + length;
  }
  if (blocks.empty()) return failWith(ErrorCode::EmptyInput, "the TAP file holds no blocks");
  return startTape(std::move(blocks));
}

Status Machine::loadTzx(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kSignature = "ZXTape!\x1A";
  // The eight signature bytes are followed by two version bytes, which are not examined; blocks
  // begin at offset 10.
  if (bytes.size() < 10 || !std::equal(kSignature.begin(), kSignature.end(), bytes.begin()))
    return failWith(ErrorCode::Invalid, "not a TZX file: it does not begin ZXTape! and $1A");
  std::vector<TapeBlock> blocks;
  std::size_t at = 10;
  // It captures the offset by reference and so names the block being read at the time. The size
  // passed in counts the ID byte too, which is why callers add one to what follows the ID.
  auto cut = [&](std::size_t need) {
    return failWith(ErrorCode::UnexpectedEof,
                    fmt::format("truncated TZX: the block at offset {} needs {} bytes, {} left", at, need,
                                bytes.size() - at));
  };
  while (at < bytes.size()) {
    const std::uint8_t id = bytes[at];
    const std::size_t left = bytes.size() - at - 1;
    std::size_t skip = 0;  // bytes after the ID
    switch (id) {
      case 0x10: {
        if (left < 4) return cut(5);
        // The two bytes after the ID are the pause, which is not used; the length is at + 3 and
        // the data at + 5. A block of 19 bytes gives skip = 23 and moves the offset by 24.
        const std::size_t length = word(bytes, at + 3);
        if (left < 4 + length) return cut(5 + length);
        auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at + 5);
        blocks.push_back({std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(length))});
        skip = 4 + length;
        break;
      }
      case 0x20: skip = 2; break;                                    // pause
      // When the length byte itself is missing, skip becomes 1 with nothing left, so the shared
      // check below reports the cut. The other variable-length blocks rely on the same check.
      case 0x21: skip = left < 1 ? 1 : 1 + bytes[at + 1]; break;     // group start
      case 0x22: skip = 0; break;                                    // group end
      case 0x30: skip = left < 1 ? 1 : 1 + bytes[at + 1]; break;     // text description
      case 0x32: skip = left < 2 ? 2 : 2 + word(bytes, at + 1); break;  // archive information
      default:
        return failWith(ErrorCode::Invalid,
                        fmt::format("the TZX block type ${:02X} at offset {} is not supported", id, at));
    }
    if (left < skip) return cut(1 + skip);
    at += 1 + skip;
  }
  if (blocks.empty()) return failWith(ErrorCode::EmptyInput, "the TZX file holds no data blocks");
  return startTape(std::move(blocks));
}

// Typing LOAD "" does not reach the tape, so what it leaves is kept as boot()
// keeps its start-up.
Status Machine::startTape(std::vector<TapeBlock> blocks) {
  // A kept start-up saves booting and typing again. Otherwise both are done here, and the state is
  // kept only if the machine settles in BASIC; the counters taken before boot() go with it.
  if (!restoreStart(StartStage::LoadTyped)) {
    const std::uint64_t framesBefore = frames_, tstatesBefore = totalTStates_;
    boot();
    if (auto typed = typeText("LOAD \"\""); !typed) return typed;
    if (settleInBasic()) keepStart(StartStage::LoadTyped, framesBefore, tstatesBefore);
  }
  // Both roads meet here with the command typed but not entered. The tape is in place and armed
  // before ENTER goes down, so the ROM finds it as soon as it acts on the line.
  tape_ = std::move(blocks);
  tapeNext_ = 0;
  tapeArmed_ = true;
  // ENTER is let go during the run, which may reach the program within a frame.
  pressKey(Key::Enter);
  scheduledRelease_ = {Key::Enter, frames_ + 2};
  resetProgramClock();
  return {};
}

// The shared last step of the snapshot loaders, called once RAM holds the new contents. It also
// drops what an earlier tape or call left behind, such as held keys, a pending key release, entry
// watches and a return address.
void Machine::startSnapshot(const Registers& regs, std::uint8_t border, std::uint8_t paging) {
  // The reset has to come before setRegisters(), as it would wipe the values just set.
  z80ex_reset(cpu_.get());
  setRegisters(regs);
  border_ = border & 7;
  port7ffd_ = paging;
  // Must be done before returning: for a 48K file loadSna() reads the PC from the stack straight
  // afterwards and needs the right banks in place.
  mapMemory();
  releaseAllKeys();
  scheduledRelease_.reset();
  tape_.clear();
  tapeArmed_ = false;
  entryWatches_.clear();
  programEntered_ = false;
  returnPc_.reset();
  resetProgramClock();
}

Status Machine::loadSna(std::span<const std::uint8_t> b) {
  const bool big = b.size() == kSna128Size || b.size() == kSna128BigSize;
  if (b.size() != kSna48Size && !big)
    return failWith(ErrorCode::Invalid,
                    fmt::format("an SNA snapshot has {} (48K) or {} or {} bytes (128K), not {}",
                                kSna48Size, kSna128Size, kSna128BigSize, b.size()));
  if (big && model_ != Model::Spectrum128K)
    return failWith(ErrorCode::Invalid, "a 128K SNA snapshot needs the 128K machine");
  Registers r;
  r.i = b[0];
  r.hl2 = word(b, 1), r.de2 = word(b, 3), r.bc2 = word(b, 5), r.af2 = word(b, 7);
  r.hl = word(b, 9), r.de = word(b, 11), r.bc = word(b, 13);
  r.iy = word(b, 15), r.ix = word(b, 17);
  // SNA stores a single interrupt flag, bit 2 of byte 19, and both flip-flops are set from it.
  r.iff1 = r.iff2 = (b[19] & 0x04) != 0;
  r.r = b[20];
  r.af = word(b, 21), r.sp = word(b, 23);
  r.im = b[25] & 3;
  // $30 sets bit 4 of the paging port, which selects the 48K BASIC ROM, and bit 5, which locks
  // paging until a reset.
  std::uint8_t paging = model_ == Model::Spectrum128K ? 0x30 : 0;  // 48K: locked as a 48K
  // The banks in file order, which is address order: $4000, $8000, $C000. In a 128K file the third
  // is whichever bank was paged in.
  std::vector<int> banks = {5, 2, 0};
  if (big) {
    paging = b[kSna48Size + 2];
    int paged = paging & 7;
    banks[2] = paged;
    bool pagedIsFixed = paged == 2 || paged == 5;
    // Paging bank 6 gives 5, 2, 6 and then 0, 1, 3, 4, 7: eight blocks, 131103 bytes. Paging bank
    // 5 stores it twice and leaves six others: nine blocks, 147487 bytes. A size that disagrees is
    // refused before RAM is touched.
    if (pagedIsFixed != (b.size() == kSna128BigSize))
      return failWith(ErrorCode::Invalid,
                      fmt::format("a 128K SNA snapshot with bank {} paged has {} bytes, not {}",
                                  paged, pagedIsFixed ? kSna128BigSize : kSna128Size, b.size()));
    // The rest follow in order; with bank 2 or 5 paged that is six more, not five.
    for (int bank = 0; bank < 8; ++bank)
      if (bank != 5 && bank != 2 && bank != paged) banks.push_back(bank);
  }
  for (std::size_t k = 0; k < banks.size(); ++k) {
    // The first three blocks follow the header and the rest follow the four extra bytes, so block
    // 3 starts at 49179 + 4 = 49183.
    std::size_t from = k < 3 ? kSnaHeader + k * kBankSize : kSna48Size + 4 + (k - 3) * kBankSize;
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(from), kBankSize,
                ram_.begin() + static_cast<std::ptrdiff_t>(banks[k] * kBankSize));
  }
  startSnapshot(r, b[26], paging);
  if (big) {
    setReg(regPC, word(b, kSna48Size));
  } else {
    // A 48K SNA keeps its PC on the stack, as if an interrupt had just pushed it.
    Registers now = registers();
    // Does the work of a RET: with SP at $FF40 the PC comes from $FF40 and $FF41, and SP becomes
    // $FF42.
    now.pc = peekWord(now.sp);
    now.sp = static_cast<std::uint16_t>(now.sp + 2);
    setRegisters(now);
  }
  return {};
}

// Fills the RAM image it is given and leaves the machine's own alone, so the caller can throw it
// away on an error. A page that the file lacks keeps what the image held, and a repeated page
// overwrites the earlier one.
Status Machine::loadZ80Pages(std::span<const std::uint8_t> data, bool is128k,
                             std::vector<std::uint8_t>& ram) {
  std::size_t at = 0;
  while (at < data.size()) {
    if (data.size() - at < 3)
      return failWith(ErrorCode::UnexpectedEof, "truncated Z80 snapshot: a page header is cut off");
    std::size_t length = word(data, at);
    int page = data[at + 2];
    at += 3;
    int bank = bankOfZ80Page(page, is128k);
    if (bank < 0)
      return failWith(ErrorCode::Invalid,
                      fmt::format("the Z80 snapshot has a page {} that this machine lacks", page));
    std::span<std::uint8_t> out(ram.data() + static_cast<std::size_t>(bank) * kBankSize, kBankSize);
    // This length marks a page stored raw, so 16384 bytes follow whatever the number says.
    if (length == 0xFFFF) {
      if (data.size() - at < kBankSize)
        return failWith(ErrorCode::UnexpectedEof,
                        fmt::format("truncated Z80 snapshot: page {} is cut off", page));
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), kBankSize, out.begin());
      at += kBankSize;
      continue;
    }
    if (data.size() - at < length)
      return failWith(ErrorCode::UnexpectedEof,
                      fmt::format("truncated Z80 snapshot: page {} is cut off", page));
    auto used = expandZ80Block(data.subspan(at, length), out);
    // Both sides must come out even: the block has to fill the bank and use up its stated length.
    // Leftover input is refused just like input that runs short.
    if (!used || *used != length)
      return failWith(
          ErrorCode::Invalid,
          fmt::format("the Z80 snapshot's page {} does not expand to 16384 bytes", page));
    at += length;
  }
  return {};
}

Status Machine::loadZ80(std::span<const std::uint8_t> b) {
  if (b.size() < 30)
    return failWith(ErrorCode::UnexpectedEof, "truncated Z80 snapshot: the header is cut off");
  Registers r;
  // AF is stored with A first, the reverse of the other register pairs, so word() would swap A and
  // F.
  r.af = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  r.bc = word(b, 2), r.hl = word(b, 4), r.pc = word(b, 6), r.sp = word(b, 8);
  r.i = b[10];
  // A flag byte of $FF is read as 1. Bit 0 is bit 7 of R, bits 1 to 3 are the border and bit 5
  // marks a packed version 1 body; $2A therefore means border 5, packed.
  std::uint8_t flags = b[12] == 0xFF ? 1 : b[12];
  r.r = static_cast<std::uint8_t>((b[11] & 0x7F) | (flags & 1) << 7);
  r.de = word(b, 13), r.bc2 = word(b, 15), r.de2 = word(b, 17), r.hl2 = word(b, 19);
  r.af2 = static_cast<std::uint16_t>(b[21] << 8 | b[22]);
  r.iy = word(b, 23), r.ix = word(b, 25);
  r.iff1 = b[27] != 0, r.iff2 = b[28] != 0;
  r.im = b[29] & 3;
  const std::uint8_t border = (flags >> 1) & 7;

  if (r.pc != 0) {  // version 1: one 48K block
    // The body goes into a separate image first, so a cut file leaves RAM as it was.
    std::vector<std::uint8_t> image(3 * kBankSize);
    auto data = b.subspan(30);
    if (flags & 0x20) {
      // Expansion stops after 49152 bytes, so the end marker of a packed body is not read and
      // needs no check.
      if (!expandZ80Block(data, image))
        return failWith(ErrorCode::UnexpectedEof,
                        "truncated Z80 snapshot: the memory block is cut off");
    } else {
      if (data.size() < image.size())
        return failWith(ErrorCode::UnexpectedEof,
                        "truncated Z80 snapshot: the memory block is cut off");
      std::copy_n(data.begin(), image.size(), image.begin());
    }
    static constexpr int banks[] = {5, 2, 0};
    for (int k = 0; k < 3; ++k)
      std::copy_n(image.begin() + k * static_cast<std::ptrdiff_t>(kBankSize), kBankSize,
                  ram_.begin() + banks[k] * static_cast<std::ptrdiff_t>(kBankSize));
    startSnapshot(r, border, model_ == Model::Spectrum128K ? 0x30 : 0);
    return {};
  }

  if (b.size() < 32)
    return failWith(ErrorCode::UnexpectedEof, "truncated Z80 snapshot: the header is cut off");
  std::size_t extra = word(b, 30);
  if (extra != 23 && extra != 54 && extra != 55)
    return failWith(
        ErrorCode::Invalid,
        fmt::format("the Z80 snapshot's extra header of {} bytes is not 23, 54 or 55", extra));
  if (b.size() < 32 + extra)
    return failWith(ErrorCode::UnexpectedEof, "truncated Z80 snapshot: the header is cut off");
  r.pc = word(b, 32);
  // Offsets 34 and 35 are within the header, because the smallest extra header accepted already
  // reaches offset 54.
  const int mode = b[34];
  const bool v2 = extra == 23;
  const bool is48k = isZ80Mode48k(v2, mode);
  const bool is128k = isZ80Mode128k(v2, mode);
  if (!is48k && !is128k)
    return failWith(
        ErrorCode::Invalid,
        fmt::format("the Z80 snapshot's hardware mode {} is not a 48K or 128K Spectrum", mode));
  if (is128k && model_ != Model::Spectrum128K)
    return failWith(ErrorCode::Invalid, "a 128K Z80 snapshot needs the 128K machine");
  // Pages land in a fresh RAM, so a bad file leaves the machine as it was.
  std::vector<std::uint8_t> ram(ram_.size(), 0);
  if (auto pages = loadZ80Pages(b.subspan(32 + extra), is128k, ram); !pages) return pages;
  ram_ = std::move(ram);
  std::uint8_t paging = is128k ? b[35] : (model_ == Model::Spectrum128K ? 0x30 : 0);
  startSnapshot(r, border, paging);
  return {};
}

// Chooses the loader by extension, ignoring case, and does not look at the contents. Raw binaries
// are not handled here, as loadBinary() also needs an address.
Status Machine::loadFile(std::string_view fileName, std::span<const std::uint8_t> bytes) {
  std::string ext = extensionOf(fileName);
  if (ext == "tap") return loadTap(bytes);
  if (ext == "tzx") return loadTzx(bytes);
  if (ext == "sna") return loadSna(bytes);
  if (ext == "z80") return loadZ80(bytes);
  if (ext == "nex") return loadNex(bytes);
  return failWith(ErrorCode::Invalid, fmt::format("{}: not a .tap, .tzx, .sna, .z80 or .nex file", fileName));
}

}  // namespace mvn::zx

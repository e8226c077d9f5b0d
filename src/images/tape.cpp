// TAP and TZX framing, the 17-byte tape header and the tokenized BASIC loader.
#include <array>
#include <string>

#include "images/images.h"
#include "images/memory.h"

namespace mvn {
namespace {

using image_detail::putWord;

constexpr std::array<std::uint8_t, 10> kTzxHeader = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 21};
using image_detail::kMaxTapeBlockBytes;

// The ROM stores each BASIC keyword as a single byte; these are the keywords the loader lines are
// made of.
constexpr std::uint8_t kTokenClear = 0xFD;
constexpr std::uint8_t kTokenLoad = 0xEF;
constexpr std::uint8_t kTokenCode = 0xAF;
constexpr std::uint8_t kTokenRandomize = 0xF9;
constexpr std::uint8_t kTokenUsr = 0xC0;
constexpr std::uint8_t kTokenRem = 0xEA;
constexpr std::uint8_t kTokenScreen = 0xAA;
constexpr std::uint32_t kLastLineNumber = 9999;

// Digits as typed, then the ROM's hidden integer form that the interpreter reads.
void putBasicNumber(Bytes& out, std::uint16_t value) {
  std::string digits = std::to_string(value);
  out.insert(out.end(), digits.begin(), digits.end());
  // 0x0E tells the interpreter that a five-byte number follows: zero, a zero sign byte, the value
  // low byte first, and a closing zero. For 32768 the bytes after the digits are 0E 00 00 00 80
  // 00.
  out.insert(out.end(), {0x0E, 0x00, 0x00});
  putWord(out, value);
  out.push_back(0x00);
}

}  // namespace

TapeBuffer startTapeFile(bool plainTap) {
  TapeBuffer tape;
  tape.plainTap = plainTap;
  // TZX opens with a signature and version, written once here, while TAP has no file header.
  // Blocks must therefore be appended to a buffer that came from this function.
  if (!plainTap) tape.bytes.assign(kTzxHeader.begin(), kTzxHeader.end());
  return tape;
}

// `bytes` must already begin with the flag byte; the length word and the checksum are added here.
Status writeTapeBlock(TapeBuffer& tape, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxTapeBlockBytes) return fail(ErrorCode::TapeBlockTooLarge);
  // TZX wraps the same block in an ID byte, 0x10 for standard speed, and a pause of 0x03E8 = 1000
  // ms. From the length word on, both formats are identical.
  if (!tape.plainTap) tape.bytes.insert(tape.bytes.end(), {0x10, 0xE8, 0x03});
  putWord(tape.bytes, static_cast<std::uint16_t>(bytes.size() + 1));
  // The XOR covers the flag as well as the data, so on loading, the XOR of the whole block with
  // its checksum comes to zero.
  std::uint8_t checksum = 0;
  for (std::uint8_t b : bytes) checksum ^= b;
  tape.bytes.insert(tape.bytes.end(), bytes.begin(), bytes.end());
  tape.bytes.push_back(checksum);
  return {};
}

Status writeTapeHeader(TapeBuffer& tape, std::uint8_t type, std::string_view name,
                       std::uint16_t dataLength, std::uint16_t param1, std::uint16_t param2) {
  // Flag 0x00 marks a header block. With the type, ten name characters and three words this makes
  // 18 bytes, so the length word written is 19.
  Bytes header{0x00, type};
  // The name field has a fixed width: longer names are cut at ten characters, shorter ones padded
  // with spaces.
  for (std::size_t i = 0; i < 10; ++i)
    header.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
  putWord(header, dataLength);
  putWord(header, param1);
  putWord(header, param2);
  return writeTapeBlock(tape, header);
}

namespace {

Status writeHeaderAndData(TapeBuffer& tape, std::uint8_t type, std::string_view name,
                          std::span<const std::uint8_t> data, std::uint16_t param1,
                          std::uint16_t param2) {
  // Refuse before the header is written: a length that wrapped would load garbage.
  if (data.size() + 1 > kMaxTapeBlockBytes) return fail(ErrorCode::TapeBlockTooLarge);
  auto length = static_cast<std::uint16_t>(data.size());
  if (auto st = writeTapeHeader(tape, type, name, length, param1, param2); !st) return st;
  // Flag 0xFF marks a data block. The length in the header leaves out flag and checksum: three
  // data bytes give 3 in the header but 5 in the block's length word.
  Bytes block{0xFF};
  block.insert(block.end(), data.begin(), data.end());
  return writeTapeBlock(tape, block);
}

}  // namespace

// The first parameter is the autostart line: 1 starts at the first line present. The second is the
// offset of the variables, equal to the program's length because none are saved. Its cast may
// wrap, but such a program is refused before anything is written.
Status writeTapeLoaderProgram(TapeBuffer& tape, std::span<const std::uint8_t> program) {
  return writeHeaderAndData(tape, kTapeProgram, "loader", program, 1,
                            static_cast<std::uint16_t>(program.size()));
}

Status writeTapeCodeBlock(TapeBuffer& tape, std::string_view name, std::uint16_t loadAddress,
                          std::span<const std::uint8_t> data) {
  return writeHeaderAndData(tape, kTapeCode, name, data, loadAddress, 0x8000);
}

Status buildBasicLine(Bytes& program, std::uint16_t lineNumber, std::span<const BasicItem> items) {
  // The line is built apart because its length comes before its text, and so that a failure leaves
  // `program` untouched.
  Bytes body;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) body.push_back(':');
    if (const auto* text = std::get_if<BasicText>(&items[i])) {
      body.insert(body.end(), text->bytes.begin(), text->bytes.end());
      if (text->number) putBasicNumber(body, *text->number);
    } else {
      body.push_back(std::get<BasicByte>(items[i]).value);
    }
  }
  body.push_back(0x0D);
  if (body.size() > 0xFFFF) return fail(ErrorCode::Overflow);
  // The line number is the one word the ROM keeps high byte first.
  program.push_back(static_cast<std::uint8_t>(lineNumber >> 8));
  program.push_back(static_cast<std::uint8_t>(lineNumber & 0xFF));
  // The length counts the closing ENTER but not the four bytes of line number and length.
  putWord(program, static_cast<std::uint16_t>(body.size()));
  program.insert(program.end(), body.begin(), body.end());
  return {};
}

Result<Bytes> buildBlockLoader(std::optional<std::uint16_t> clear, std::span<const LoaderLoad> loads,
                               std::uint16_t entry, bool autorun) {
  Bytes program;
  std::uint32_t line = 10;
  auto addLine = [&](std::initializer_list<BasicItem> items) -> Status {
    // Lines go up in tens, so 9990 is the last one accepted and a loader holds at most 999 lines.
    if (line > kLastLineNumber) return fail(ErrorCode::Overflow);
    auto st = buildBasicLine(program, static_cast<std::uint16_t>(line), std::span(items.begin(), items.size()));
    line += 10;
    return st;
  };
  if (clear)
    if (auto st = addLine({BasicText{{kTokenClear}, *clear}}); !st) return fail(st.error());
  // LOAD "" takes the next fitting block on the tape, so `loads` must follow the order in which
  // the blocks are written.
  for (LoaderLoad load : loads) {
    const std::uint8_t kind = load == LoaderLoad::screen ? kTokenScreen : kTokenCode;
    if (auto st = addLine({BasicText{{kTokenLoad, '"', '"', kind}, std::nullopt}}); !st) return fail(st.error());
  }
  BasicText usr{{kTokenRandomize, kTokenUsr}, entry};
  // Without autorun the call stays in the listing behind a REM, which also swallows the colon
  // placed between the two items.
  Status last = autorun ? addLine({usr}) : addLine({BasicByte{kTokenRem}, usr});
  if (!last) return fail(last.error());
  return program;
}

Bytes buildBasicLoader(std::uint16_t origin, std::uint16_t entry, bool autorun) {
  // CLEAR sets RAMTOP to the byte below the code, 32767 for an origin of 32768, which keeps
  // BASIC's stack out of it. An origin below RAM gets no CLEAR line.
  const std::optional<std::uint16_t> clear =
      origin >= 0x4000 ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(origin - 1)) : std::nullopt;
  constexpr LoaderLoad kOneBlock[] = {LoaderLoad::code};
  // Three short lines, far below any limit.
  return buildBlockLoader(clear, kOneBlock, entry, autorun).value_or(Bytes{});
}

}  // namespace mvn

// Tape framing, headers, the BASIC loader and the flat tape road, byte-exact and
// against tzxlist and listbasic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/images.h"
#include "support/test_support.h"

namespace mvn {
namespace {

using test::runTool;
using test::ScratchDir;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Origin and entry are wider than the 16-bit fields on tape, so a case can pass 65536 or -1 and
// see it refused. nullopt stands for an image with no entry.
FlatBuildResult flatBuild(std::uint64_t origin, Bytes image, std::optional<std::int64_t> entry) {
  FlatBuildResult build;
  build.origin = origin;
  build.image = std::move(image);
  build.entry = entry;
  return build;
}

// A stored line is its number high byte first, then the length low byte first, counting everything
// after the length word with the closing 0x0D. Here that is 0xFD, five digits, the 0x0E marker,
// five number bytes and 0x0D: 13. A number is held twice, as digits and in binary, where FF 7F is
// 32767 low byte first.
const Bytes kLine10Clear = {0x00, 0x0A, 0x0D, 0x00, 0xFD, 0x33, 0x32, 0x37, 0x36,
                            0x37, 0x0E, 0x00, 0x00, 0xFF, 0x7F, 0x00, 0x0D};
const Bytes kLine20Load = {0x00, 0x14, 0x05, 0x00, 0xEF, 0x22, 0x22, 0xAF, 0x0D};
const Bytes kLine30Usr = {0x00, 0x1E, 0x0E, 0x00, 0xF9, 0xC0, 0x33, 0x32, 0x37,
                          0x36, 0x38, 0x0E, 0x00, 0x00, 0x00, 0x80, 0x00, 0x0D};
// Same call as kLine30Usr, but EA 3A (REM and a colon) in front raises the length from 14 to 16.
const Bytes kLine30RemUsr = {0x00, 0x1E, 0x10, 0x00, 0xEA, 0x3A, 0xF9, 0xC0, 0x33, 0x32,
                             0x37, 0x36, 0x38, 0x0E, 0x00, 0x00, 0x00, 0x80, 0x00, 0x0D};

TEST(BasicLoader, MatchesTheRomLayoutByteForByte) {
  struct Case {
    const char* what;
    std::uint16_t origin, entry;
    bool autorun;
    Bytes expected;
  };
  // CLEAR takes origin minus one, so 32768 gives 32767. The 16383 and 16384 cases sit on either
  // side of the limit that decides whether the CLEAR line exists, and the later lines are
  // renumbered when it does not.
  const std::vector<Case> cases = {
      {"autorun", 32768, 32768, true, concat({kLine10Clear, kLine20Load, kLine30Usr})},
      {"no autorun hides the call behind REM", 32768, 32768, false,
       concat({kLine10Clear, kLine20Load, kLine30RemUsr})},
      // Below RAM there is nothing to CLEAR: LOAD becomes line 10, the call line 20.
      {"origin in ROM", 16383, 5,
       true,
       {0x00, 0x0A, 0x05, 0x00, 0xEF, 0x22, 0x22, 0xAF, 0x0D,  //
        0x00, 0x14, 0x0A, 0x00, 0xF9, 0xC0, 0x35, 0x0E, 0x00, 0x00, 0x05, 0x00, 0x00, 0x0D}},
      {"origin exactly 16384 clears to 16383", 16384, 65535, true,
       {0x00, 0x0A, 0x0D, 0x00, 0xFD, 0x31, 0x36, 0x33, 0x38, 0x33, 0x0E, 0x00, 0x00, 0xFF, 0x3F, 0x00, 0x0D,
        0x00, 0x14, 0x05, 0x00, 0xEF, 0x22, 0x22, 0xAF, 0x0D,  //
        0x00, 0x1E, 0x0E, 0x00, 0xF9, 0xC0, 0x36, 0x35, 0x35, 0x33, 0x35, 0x0E, 0x00, 0x00, 0xFF, 0xFF, 0x00,
        0x0D}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buildBasicLoader(c.origin, c.entry, c.autorun), c.expected) << c.what;
  }
  // With four bytes of number and length per line, the sizes are 17 + 9 + 18 = 44. The REM form
  // adds two. The tape tests below rely on the 44.
  EXPECT_EQ(buildBasicLoader(32768, 32768, true).size(), 44u);
  EXPECT_EQ(buildBasicLoader(32768, 32768, false).size(), 46u);
}

TEST(BasicLine, NumberZeroHasOneDigitAndItems) {
  Bytes program;
  // The second member of BasicText is an optional number. Zero must still produce the digit 0x30,
  // the marker and five zero bytes, while nullopt produces the tokens alone. Items are joined by a
  // colon, 0x3A.
  const std::vector<BasicItem> items = {BasicByte{0xEA}, BasicText{{0xF9, 0xC0}, 0},
                                        BasicText{{0xAF}, std::nullopt}};
  ASSERT_TRUE(buildBasicLine(program, 200, items));
  EXPECT_EQ(program, (Bytes{0x00, 0xC8, 0x0E, 0x00, 0xEA, 0x3A, 0xF9, 0xC0, 0x30, 0x0E, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x3A, 0xAF, 0x0D}));
}

TEST(TapeBlocks, LoaderHeaderInTapMatchesWorkedExample) {
  TapeBuffer tape = startTapeFile(true);
  ASSERT_TRUE(writeTapeLoaderProgram(tape, buildBasicLoader(32768, 32768, true)));
  const Bytes header = {0x13, 0x00, 0x00, 0x00, 0x6C, 0x6F, 0x61, 0x64, 0x65, 0x72, 0x20,
                        0x20, 0x20, 0x20, 0x2C, 0x00, 0x01, 0x00, 0x2C, 0x00, 0x10};
  ASSERT_GE(tape.bytes.size(), header.size());
  EXPECT_EQ(Bytes(tape.bytes.begin(), tape.bytes.begin() + header.size()), header);
  // Then the data block: length 46, flag, the program, checksum.
  EXPECT_EQ(tape.bytes.size(), header.size() + 2 + 1 + 44 + 1);
  // Offsets 21 and 22 hold the next block's length word, 1 + 44 + 1 = 46, so its flag is at 23.
  // 0xFF marks data, where the header had 0x00.
  EXPECT_EQ(tape.bytes[21], 46);
  EXPECT_EQ(tape.bytes[23], 0xFF);
}

TEST(TapeBlocks, FramingOfTapAndTzx) {
  struct Case {
    bool plainTap;
    Bytes block;
    Bytes expected;
  };
  // The caller's block starts with its flag, and the writer adds the length and the checksum. FF
  // 01 02 therefore gets length 4 and checksum FF ^ 01 ^ 02 = FC, and an empty block still gets
  // length 1 and checksum 0. TZX puts 0x10 and a pause of 0x03E8 (1000 ms) before the same
  // framing, after a ten-byte file header.
  const std::vector<Case> cases = {
      {true, {}, {0x01, 0x00, 0x00}},
      {true, {0xFF, 0x01, 0x02}, {0x04, 0x00, 0xFF, 0x01, 0x02, 0xFC}},
      {false, {}, {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 0x01, 0x15, 0x10, 0xE8, 0x03, 0x01, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    TapeBuffer tape = startTapeFile(c.plainTap);
    ASSERT_TRUE(writeTapeBlock(tape, c.block));
    EXPECT_EQ(tape.bytes, c.expected);
  }
}

TEST(TapeBlocks, HeaderNamesArePaddedOrCut) {
  struct Case {
    std::string name;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"", "          "}, {"abc", "abc       "}, {"exactly10c", "exactly10c"}, {"longer than ten", "longer tha"}};
  for (const Case& c : cases) {
    TapeBuffer tape = startTapeFile(true);
    ASSERT_TRUE(writeTapeHeader(tape, kTapeCode, c.name, 0x1234, 0x8000, 0x8000));
    ASSERT_EQ(tape.bytes.size(), 21u);
    // The name follows two length bytes, the flag and the type, so it fills offsets 4 to 13.
    EXPECT_EQ(std::string(tape.bytes.begin() + 4, tape.bytes.begin() + 14), c.stored) << c.name;
    std::uint8_t x = 0;
    // Starts at 2 because the length word is not part of the checksum, and stops before the
    // checksum itself at 20.
    for (std::size_t i = 2; i < 20; ++i) x ^= tape.bytes[i];
    EXPECT_EQ(tape.bytes[20], x) << "checksum covers the flag and the 17 header bytes";
  }
}

TEST(FlatTape, TzxHoldsTheSignatureAndFourPrefixedBlocks) {
  const FlatBuildResult build = flatBuild(32768, {0xC9}, 32768);
  auto tzx = writeFlatImage(ImageFormat::tzx, build, "game.tzx", true, true, {}, {});
  // Uses the same file name as the TZX call, since the name is stored in the code header and a
  // different one would break the comparison below.
  auto tap = writeFlatImage(ImageFormat::tap, build, "game.tzx", true, true, {}, {});
  ASSERT_TRUE(tzx && tap);
  // Strip the TZX prefixes: what is left is the TAP file.
  Bytes stripped;
  // Skips the eight signature bytes and the two version bytes.
  std::size_t pos = 10, blocks = 0;
  while (pos < tzx->size()) {
    ASSERT_EQ(Bytes(tzx->begin() + pos, tzx->begin() + pos + 3), (Bytes{0x10, 0xE8, 0x03}));
    pos += 3;
    // The length word has the same form in both formats, so it is copied along with its block, and
    // only the three prefix bytes are dropped.
    const std::size_t len = (*tzx)[pos] | ((*tzx)[pos + 1] << 8);
    stripped.insert(stripped.end(), tzx->begin() + pos, tzx->begin() + pos + 2 + len);
    pos += 2 + len;
    ++blocks;
  }
  // Loader and code each take a header block and a data block.
  EXPECT_EQ(blocks, 4u);
  EXPECT_EQ(stripped, *tap);
}

TEST(FlatTape, WithoutLoaderOnlyTheCodeBlockAndAppendedBlocks) {
  const FlatBuildResult build = flatBuild(40000, {0x01, 0x02}, std::nullopt);
  const std::vector<AppendedBlock> named = {{"music.bin", {0xAA}}};
  const std::vector<AppendedBlock> headless = {{"", {}}, {"", {0x00, 0x05}}};
  // The loader flag is false while autorun stays true, which shows that autorun alone adds nothing
  // to the tape.
  auto tap = writeFlatImage(ImageFormat::tap, build, "program-with-long-name.tap", false, true, named, headless);
  ASSERT_TRUE(tap);
  TapeBuffer expected = startTapeFile(true);
  ASSERT_TRUE(writeTapeCodeBlock(expected, "program-wi", 40000, build.image));
  // A named appended block gets its own header, with load address 0.
  ASSERT_TRUE(writeTapeCodeBlock(expected, "music.bin", 0, named[0].data));
  // Headless blocks are framed as given: the empty one is just length 1 and checksum 0, and 00 05
  // gets length 3 and checksum 05.
  expected.bytes.insert(expected.bytes.end(), {0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x05, 0x05});
  EXPECT_EQ(*tap, expected.bytes);
}

TEST(FlatTape, SixteenBitLimitsAreRefusedNotWrapped) {
  struct Case {
    const char* what;
    FlatBuildResult build;
    std::vector<AppendedBlock> named, headless;
    ErrorCode expected;  // Ok: must succeed
  };
  // The length word holds at most 65535. Image data needs a flag and a checksum too, so 65533
  // bytes fit and 65534 do not. A headless block already contains its flag and needs only the
  // checksum, so its limit is 65534. An image of 0x8001 bytes at 0x8000 would put its last byte at
  // 65536.
  const std::vector<Case> cases = {
      // The largest block would load over the system variables: refused for that,
      // and one byte more for its length.
      {"largest image", flatBuild(0, Bytes(65533, 1), 0), {}, {}, ErrorCode::BlockOverBasicArea},
      {"image one byte too large", flatBuild(0, Bytes(65534, 1), 0), {}, {}, ErrorCode::TapeBlockTooLarge},
      {"image running past 65535", flatBuild(0x8000, Bytes(0x8001, 1), std::nullopt), {}, {},
       ErrorCode::DoesNotFit},
      {"largest headless block", flatBuild(0x8000, {1}, 0x8000), {}, {{"", Bytes(65534, 0xFF)}}, ErrorCode::Ok},
      {"headless block too large", flatBuild(0x8000, {1}, 0x8000), {}, {{"", Bytes(65535, 0xFF)}},
       ErrorCode::TapeBlockTooLarge},
      {"appended block too large", flatBuild(0x8000, {1}, 0x8000), {{"big", Bytes(65534, 0)}}, {},
       ErrorCode::TapeBlockTooLarge},
      {"origin beyond 16 bits", flatBuild(65536, {1}, std::nullopt), {}, {}, ErrorCode::Overflow},
      {"negative entry", flatBuild(0x8000, {1}, -1), {}, {}, ErrorCode::Overflow},
      {"entry beyond 16 bits", flatBuild(0x8000, {1}, 65536), {}, {}, ErrorCode::Overflow},
  };
  for (const Case& c : cases) {
    auto tap = writeFlatImage(ImageFormat::tap, c.build, "x", true, true, c.named, c.headless);
    if (c.expected == ErrorCode::Ok) {
      EXPECT_TRUE(tap) << c.what;
    } else {
      // Must be an ASSERT, because the next line reads the error, which exists only on failure.
      ASSERT_FALSE(tap) << c.what;
      EXPECT_EQ(errorName(tap.error()), errorName(c.expected)) << c.what;
    }
  }
}

TEST(FlatTapeOracle, TzxlistShowsTheBlocksNamesAndParameters) {
  ScratchDir dir;
  const FlatBuildResult build = flatBuild(30000, Bytes(300, 0x55), 30010);
  const std::vector<AppendedBlock> named = {{"screen.scr", Bytes(6912, 0)}};
  const std::vector<AppendedBlock> headless = {{"", {0xFF, 1, 2, 3}}};
  for (ImageFormat format : {ImageFormat::tap, ImageFormat::tzx}) {
    auto image = writeFlatImage(format, build, "demo.tap", true, true, named, headless);
    ASSERT_TRUE(image);
    const auto file = dir.write(format == ImageFormat::tap ? "demo.tap" : "demo.tzx", *image);
    auto listing = runTool({"tzxlist", file.string()});
    ASSERT_EQ(listing.status, 0) << listing.output;
    const std::string& out = listing.output;
    for (const char* expected : {
             "Program: \"loader    \" LINE 1",
             "Block header, zxlength: 44, parameter1: 1, parameter2: 44",
             "Bytes: \"demo.tap  \" CODE  30000, 300",
             "Block header, zxlength: 300, parameter1: 30000, parameter2: 32768",
             "Bytes: \"screen.scr\" CODE  0, 6912",
             "--= Block #6 =--",
         }) {
      EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    }
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    // Numbering starts at 0: three header and data pairs plus one headless block make seven, so #6
    // must be the last.
    EXPECT_EQ(out.find("--= Block #7 =--"), std::string::npos) << out;
  }
}

TEST(FlatTapeOracle, ListbasicDecodesTheLoader) {
  struct Case {
    std::uint64_t origin;
    std::int64_t entry;
    bool autorun;
    std::string listing;
  };
  // 0x3000 is 12288, below RAM, so that listing has no CLEAR and starts with LOAD.
  const std::vector<Case> cases = {
      {32768, 32768, true, "   10 CLEAR 32767\n   20 LOAD \"\"CODE \n   30 RANDOMIZE USR 32768\n"},
      {24000, 24100, false, "   10 CLEAR 23999\n   20 LOAD \"\"CODE \n   30 REM : RANDOMIZE USR 24100\n"},
      {0x3000, 0x3000, true, "   10 LOAD \"\"CODE \n   20 RANDOMIZE USR 12288\n"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    auto tap = writeFlatImage(ImageFormat::tap, flatBuild(c.origin, {0xC9}, c.entry), "t", true, c.autorun, {}, {});
    ASSERT_TRUE(tap);
    const auto file = dir.write("loader.tap", *tap);
    auto listing = runTool({"listbasic", file.string()});
    ASSERT_EQ(listing.status, 0) << listing.output;
    // Compares the whole output, so the code block that follows the loader must not list as BASIC.
    EXPECT_EQ(listing.output, c.listing);
  }
}

}  // namespace
}  // namespace mvn

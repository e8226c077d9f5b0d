// The header byte by byte, the loading screens and the order of the blocks.
#include <gtest/gtest.h>

#include <array>

#include "nex/nex.h"
#include "nex_test_util.h"

namespace {

using mvn::ErrorCode;
using mvn::NexBytes;
using namespace nextest;

// A 256-colour bitmap: palette entry i is blue i, green 255 - i, red 7 i; file
// pixel row r is filled with the byte r.
std::string makeBmp(std::size_t size, std::size_t pixelOffset, bool topDown, std::size_t rows, std::size_t rowBytes) {
  // Bytes not set below stay zero. The last palette write lands at 54 + 4 * 255 + 2 = 1076, so
  // size must be at least 1077, which is the smallest size a test passes in.
  std::string bmp(size, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  // The offset goes in low byte first: 1078 is 0x0436, so byte 10 gets 0x36 and byte 11 gets 0x04.
  // An offset above 0xFFFF would not fit these two bytes.
  bmp[10] = static_cast<char>(pixelOffset & 0xFF);
  bmp[11] = static_cast<char>(pixelOffset >> 8);
  bmp[12] = '\x7F';  // high bytes of the offset field are not read
  // Byte 25 is the top byte of the BMP's signed little-endian height. Setting it to 0xFF makes the
  // height negative, which is how a BMP says its rows run from the top down.
  bmp[25] = topDown ? '\xFF' : '\0';
  // BMP palette entries are four bytes in the order blue, green, red, unused. The red value wraps
  // in its byte: entry 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < 256; ++i) {
    bmp[54 + 4 * i] = static_cast<char>(i);
    bmp[54 + 4 * i + 1] = static_cast<char>(255 - i);
    bmp[54 + 4 * i + 2] = static_cast<char>(i * 7);
  }
  // Stops at the first row that would not fit whole, so a caller can ask for a file cut short
  // without writing past its end.
  for (std::size_t r = 0; r < rows && pixelOffset + (r + 1) * rowBytes <= size; ++r)
    std::fill_n(bmp.begin() + static_cast<std::ptrdiff_t>(pixelOffset + r * rowBytes), rowBytes, static_cast<char>(r));
  return bmp;
}

// The pixels start at 54 header bytes plus 256 * 4 palette bytes, which is 1078. 192 rows of 256
// bytes make the 49152.
std::string layer2Bmp(bool topDown) { return makeBmp(1078 + 49152, 1078, topDown, 192, 256); }
std::string loResBmp(bool topDown) { return makeBmp(1078 + 12288, 1078, topDown, 96, 128); }

// Two bytes per entry: three bits of red, three of green and two of blue in the first, and the
// second left at zero. Entry 100 has red 188, green 155 and blue 100, so its first byte is 0xA0 +
// 0x10 + 0x01 = 0xB1.
std::string expectedPalette() {
  std::string p(512, '\0');
  for (unsigned i = 0; i < 256; ++i) {
    // The mask on red repeats the wrap that the cast to char causes in makeBmp, so both sides
    // start from the same colour.
    unsigned red = (i * 7) & 0xFF, green = 255 - i, blue = i;
    p[2 * i] = static_cast<char>((red & 0xE0) | ((green >> 3) & 0x1C) | (blue >> 6));
  }
  return p;
}

class NexImage : public InScratchDir {
 protected:
  // Runs the lines in order, then assembles; fails the test on any error.
  std::optional<std::string> build(std::initializer_list<std::string_view> lines,
                                   std::optional<std::int64_t> ram = std::nullopt) {
    // Each call starts from a new builder, so a test can build several images without one leaking
    // into the next. messages_ is not cleared here; a test that compares the text of a later build
    // has to clear it first.
    builder_ = freshBuilder();
    for (std::string_view line : lines) {
      auto s = run(builder_, line);
      // The text after the check is evaluated only when the check fails, so error() is not asked
      // of a line that succeeded. A failing line does not stop the loop.
      EXPECT_TRUE(s.has_value()) << line << ": " << mvn::errorName(s.error());
    }
    auto image = mvn::assembleNexImage(builder_, ram);
    EXPECT_TRUE(image.has_value());
    // An empty result has two causes: assembling failed, which has already failed the test above,
    // or it succeeded with nothing to write. That lets EXPECT_FALSE(build(...)) mean that the
    // lines ran but gave no image.
    if (!image || !*image) return std::nullopt;
    return asText(**image);
  }
  mvn::NexBuilder builder_;
};

// The whole 512-byte header is compared, so an offset that is not set in h must be zero in the
// image too.
TEST_F(NexImage, HeaderByteByByte) {
  // Stored top-down, so the first screen row is file row 0, filled with zero bytes; the check on
  // the first 256 bytes of the block depends on this.
  writeFile("pic.bmp", layer2Bmp(true));
  writeFile("hires.scr", pattern(12288, 3));
  writeFile("code.bin", pattern(100));
  // Of the numbers after pic.bmp, 1 is the border and 2 to 5 land at offsets 130 to 133. The 7
  // after hires.scr goes to offset 138 and the 5 that ends !PCSP to offset 139.
  auto image = build({"!COR1,2,3", "!PCSP$8000,$6000,5", "!SHRhires.scr,7", "!BMP!8,pic.bmp,1,2,3,4,5,6",
                      "code.bin,5,$4000", "code.bin,48,0"});
  ASSERT_TRUE(image);
  std::array<std::uint8_t, 512> h{};
  const char magic[] = "NextV1.2";
  // Copies 8 of the array's 9 chars, leaving out the terminating zero, because offset 8 already
  // belongs to the RAM size.
  std::copy_n(magic, 8, h.begin());
  h[8] = 1;     // bank 48 needs the 2 MB machine
  h[9] = 2;     // banks 5 and 48
  // The sum of three flags: 0x80 for no palette, 0x08 for HiRes and 0x01 for Layer 2.
  h[10] = 0x89; // Layer 2 without palettes, Timex HiRes
  h[11] = 1;    // border
  h[12] = 0x00;
  h[13] = 0x60;  // SP
  h[14] = 0x00;
  h[15] = 0x80;  // PC
  // One byte per bank starts at offset 18. With banks 0 to 111 the table ends at offset 129, just
  // before the loading values at 130.
  h[18 + 5] = 1;
  h[18 + 48] = 1;
  h[130] = 2;
  h[131] = 3;
  h[132] = 4;
  h[133] = 5;
  h[135] = 1;
  h[136] = 2;
  h[137] = 3;
  h[138] = 7;
  h[139] = 5;
  // There is no 512-byte palette block, because of the ! in front of the 8 on the !BMP line.
  ASSERT_EQ(image->size(), 512u + 49152 + 12288 + 2 * 16384);
  for (std::size_t i = 0; i < 512; ++i) EXPECT_EQ(static_cast<std::uint8_t>((*image)[i]), h[i]) << "offset " << i;
  // Walks the blocks in file order: Layer 2, HiRes, then the banks. Each step is the full block
  // size, even where only the first bytes are compared.
  std::size_t at = 512;
  EXPECT_EQ(image->substr(at, 256), std::string(256, '\0'));  // top-down: file row 0 is screen row 0
  at += 49152;
  EXPECT_EQ(image->substr(at, 12288), pattern(12288, 3));
  at += 12288;
  EXPECT_EQ(image->substr(at, 100), pattern(100));  // bank 5
  at += 16384;
  EXPECT_EQ(image->substr(at, 100), pattern(100));  // bank 48
  // rfind picks the last message that starts with this word, so the earlier lines about screens,
  // banks and version are left out of the comparison.
  EXPECT_EQ(messages_.substr(messages_.rfind("Generating")), "Generating NEX file for 2MB machine\n");
}

TEST_F(NexImage, NothingLoadedNothingWritten) {
  // The core line is accepted and reported, but it loads neither a screen nor a bank, so
  // assembling succeeds without an image and prints no line about generating one.
  EXPECT_FALSE(build({"; only a comment", "!COR1,2,3"}));
  EXPECT_EQ(messages_, "Requires Core 1.2.3 or greater\n");
}

TEST_F(NexImage, ScreenOnlyHasNoBanks) {
  writeFile("title.scr", pattern(6912));
  auto image = build({"!SCRtitle.scr"});
  ASSERT_TRUE(image);
  ASSERT_EQ(image->size(), 512u + 6912);
  EXPECT_EQ((*image)[8], 0);
  EXPECT_EQ((*image)[9], 0);
  EXPECT_EQ((*image)[10], 0x02);
  EXPECT_EQ(image->substr(512), pattern(6912));
  EXPECT_EQ(messages_,
            "Loading Screen 'title.scr'\n"
            "Generating NEX file in V1.1 format\n"
            "Generating NEX file for 1MB machine\n");
}

// Screen blocks keep the sizes a NEX loader reads, so the banks behind them are
// found where it looks for them.
TEST_F(NexImage, ScreenBlocksHaveTheirFixedSizes) {
  // Most directives get one file that is too short and one that is too long. The short one must be
  // padded with zeros and the long one cut at blockSize.
  struct Case {
    std::string_view directive;
    std::size_t fileSize, blockSize;
    std::uint8_t flag;
  };
  const Case cases[] = {
      {"!SCR", 100, 6912, 0x02},     {"!SCR", 7000, 6912, 0x02},   {"!SHC", 100, 12288, 0x10},
      {"!SHC", 20000, 12288, 0x10}, {"!SHR", 6144, 12288, 0x08},  {"!SHR", 13000, 12288, 0x08},
  };
  for (const Case& c : cases) {
    writeFile("screen.bin", pattern(c.fileSize));
    // build takes string views, so the joined text needs a variable that outlives the call.
    std::string line = std::string(c.directive) + "screen.bin";
    auto image = build({line});
    ASSERT_TRUE(image) << line;
    ASSERT_EQ(image->size(), 512 + c.blockSize) << line << " " << c.fileSize;
    EXPECT_EQ((*image)[10], static_cast<char>(c.flag));
    // The part of the block that comes from the file. For 100 bytes in a 6912-byte block it is
    // 100, leaving 6812 zeros; for 7000 bytes it is 6912, and the tail compared below is empty.
    std::size_t used = std::min(c.fileSize, c.blockSize);
    EXPECT_EQ(image->substr(512, used), pattern(used));
    EXPECT_EQ(image->substr(512 + used), std::string(c.blockSize - used, '\0'));
  }
}

TEST_F(NexImage, MissingScreenFiles) {
  for (std::string_view line : {"!SCRnone.scr", "!SHCnone.scr", "!SLRnone.bmp"}) {
    // build leaves old messages in place, and the comparison below is on the whole text.
    messages_.clear();
    // build also checks that the line itself succeeds, so a missing screen file is a message here
    // and not an error.
    EXPECT_FALSE(build({line})) << line;
    // The last three characters of the line are the file's extension, so one expectation serves
    // both the scr and the bmp names.
    EXPECT_EQ(messages_, "Can't find file 'none." + std::string(line.substr(line.size() - 3)) + "\n");
  }
  // HiRes still sets its flag and writes an empty block.
  messages_.clear();
  auto image = build({"!SHRnone.scr,6"});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), 512u + 12288);
  EXPECT_EQ((*image)[10], 0x08);
  EXPECT_EQ((*image)[138], 6);
  EXPECT_EQ(image->substr(512), std::string(12288, '\0'));
  EXPECT_EQ(messages_.substr(0, messages_.find('\n') + 1), "Can't find file 'none.scr\n");
}

TEST_F(NexImage, Layer2BmpPaletteAndRows) {
  for (bool topDown : {false, true}) {
    writeFile("pic.bmp", layer2Bmp(topDown));
    auto image = build({"!BMPpic.bmp"});
    ASSERT_TRUE(image);
    // Header, palette, then pixels. Screen row 0 therefore starts at 512 + 512 = 1024.
    ASSERT_EQ(image->size(), 512u + 512 + 49152);
    EXPECT_EQ((*image)[10], 0x01);
    EXPECT_EQ(image->substr(512, 512), expectedPalette());
    for (std::size_t row : {0u, 1u, 100u, 191u}) {
      // Each file row holds its own number, so the byte found shows which row was copied. In a
      // bottom-up file, screen row 0 is file row 191; top-down, the numbers agree.
      char fileRow = static_cast<char>(topDown ? row : 191 - row);
      EXPECT_EQ(image->substr(1024 + row * 256, 256), std::string(256, fileRow)) << row << " " << topDown;
    }
  }
}

TEST_F(NexImage, LoResBmpRows) {
  writeFile("lores.bmp", loResBmp(false));
  auto image = build({"!SLRlores.bmp"});
  ASSERT_TRUE(image);
  ASSERT_EQ(image->size(), 512u + 512 + 12288);
  EXPECT_EQ((*image)[10], 0x04);
  EXPECT_EQ(image->substr(512, 512), expectedPalette());
  EXPECT_EQ(image->substr(1024, 128), std::string(128, static_cast<char>(95)));  // bottom-up
  EXPECT_EQ(image->substr(1024 + 95 * 128, 128), std::string(128, '\0'));
}

// The ! stands only on the !BMP line, yet the LoRes picture loses its palette as well. The flag
// byte is 0x80 + 0x04 + 0x01 = 0x85, and the size is the header plus the two pixel blocks.
TEST_F(NexImage, NoPaletteFlagSuppressesBothPalettes) {
  writeFile("pic.bmp", layer2Bmp(false));
  writeFile("lores.bmp", loResBmp(false));
  auto image = build({"!BMP!pic.bmp", "!SLRlores.bmp"});
  ASSERT_TRUE(image);
  EXPECT_EQ(static_cast<std::uint8_t>((*image)[10]), 0x85);
  EXPECT_EQ(image->size(), 512u + 49152 + 12288);
}

TEST_F(NexImage, BmpFlagsBeforeTheName) {
  writeFile("pic.bmp", layer2Bmp(false));
  // A file with the 8 in its name exists too, so taking the digit as part of the name would load
  // without an error. Only the name in the message shows which file was chosen.
  writeFile("8pic.bmp", layer2Bmp(false));
  for (std::string_view line : {"!BMP8pic.bmp", "!BMP8,pic.bmp", "!BMP!8,pic.bmp"}) {
    messages_.clear();
    ASSERT_TRUE(build({line})) << line;
    EXPECT_EQ(messages_.substr(0, messages_.find('\n')), "Loading Screen 'pic.bmp'") << line;
  }
  // A lone number after the comma is read and changes nothing.
  EXPECT_FALSE(build({"!BMP,12"}));
}

TEST_F(NexImage, BadScreenLines) {
  // One byte short of the 1078 that the header and palette take.
  writeFile("short.bmp", makeBmp(1077, 1078, false, 0, 256));
  // Long enough for the palette, but one byte short of the 49152 pixels.
  writeFile("nopixels.bmp", makeBmp(1078 + 49151, 1078, false, 0, 256));
  // The pixel offset, 65535, lies past the end of the 60000-byte file.
  writeFile("farpixels.bmp", makeBmp(60000, 0xFFFF, false, 0, 256));
  writeFile("shortlores.bmp", makeBmp(7989, 54, false, 0, 128));
  writeFile("nolores.bmp", makeBmp(8000, 1078, false, 0, 128));
  // A good picture, so that lines naming it can fail only on their numbers.
  writeFile("pic.bmp", layer2Bmp(false));
  fs::create_directory("adir");
  const LineFailure cases[] = {
      {"!BMP", ErrorCode::EmptyBmpDirective},
      {"!BMP!", ErrorCode::EmptyBmpDirective},
      {"!BMP!8,", ErrorCode::EmptyBmpDirective},
      {"!BMP,x", ErrorCode::InvalidCharacter},
      {"!BMPnone.bmp", ErrorCode::FileNotFound},
      {"!BMPshort.bmp", ErrorCode::FileTooShort},
      {"!BMPnopixels.bmp", ErrorCode::FileTooShort},
      {"!BMPfarpixels.bmp", ErrorCode::FileTooShort},
      {"!BMPpic.bmp,256", ErrorCode::NumberOutOfRange},
      {"!BMPpic.bmp,1,-1", ErrorCode::NumberOutOfRange},
      {"!SLRshortlores.bmp", ErrorCode::FileTooShort},
      {"!SLRnolores.bmp", ErrorCode::FileTooShort},
      {"!SCRadir", ErrorCode::IsDir},
      {"!SHRnone.scr,x", ErrorCode::InvalidCharacter},
      {"!COR1,2", ErrorCode::WrongCoreRequired},
      {"!COR", ErrorCode::WrongCoreRequired},
      {"!COR1,2,300", ErrorCode::NumberOutOfRange},
      {"!PCSP", ErrorCode::InvalidCharacter},
      {"!PCSP$10000", ErrorCode::NumberOutOfRange},
      {"!PCSP$8000,", ErrorCode::InvalidCharacter},
      {"!PCSP$8000,-1", ErrorCode::NumberOutOfRange},
      {"!PCSP$8000,$8000,256", ErrorCode::NumberOutOfRange},
      {"!BANK", ErrorCode::InvalidCharacter},
      {"!BANK-1", ErrorCode::NumberOutOfRange},
  };
  // The lines are run but never assembled, so each error must come from the line itself.
  expectEachFails(cases);
}

TEST_F(NexImage, EntryBankRaisesTheVersionOnce) {
  writeFile("code.bin", pattern(1));
  // Bank 0 as entry bank prints nothing and leaves the version at V1.1.
  auto image = build({"!BANK0", "code.bin,5,$4000"});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->substr(4, 4), "V1.1");
  EXPECT_EQ(messages_.find("Entry Bank"), std::string::npos);

  messages_.clear();
  // Only the first !BANK line shows up in the messages; the later ones, 7 and 0, print nothing.
  // The third !PCSP value then puts 9 at offset 139, also without a message.
  image = build({"!BANK5", "!BANK7", "!BANK0", "!PCSP8000h,$7f00,9", "code.bin,5,$4000"});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->substr(4, 4), "V1.2");
  EXPECT_EQ((*image)[139], 9);
  EXPECT_EQ(messages_,
            "Entry Bank=5\nPC=$8000\nSP=$7f00\nbank=5,addr=4000,realbank=0,1\n"
            "Generating NEX file in V1.2 format\nGenerating NEX file for 1MB machine\n");
}

TEST_F(NexImage, BanksFollowTheFileOrder) {
  // Loaded in a different order from the one the file needs, and each pattern is seeded with its
  // bank number, so a block found in the image tells which bank it is.
  for (int bank : {8, 0, 2, 5, 47}) writeFile("b" + std::to_string(bank) + ".bin", pattern(16, static_cast<unsigned>(bank)));
  auto image = build({"b8.bin,8,0", "b0.bin,0,0", "b2.bin,2,0", "b5.bin,5,0", "b47.bin,47,0"});
  ASSERT_TRUE(image);
  EXPECT_EQ((*image)[9], 5);
  EXPECT_EQ((*image)[8], 0);  // nothing at or above bank 48
  // Banks that were not loaded take no room: bank 8 is the fourth block, at 512 + 3 * 16384,
  // though banks 1, 3, 4, 6 and 7 come before it in the file order.
  const int order[] = {5, 2, 0, 8, 47};
  for (std::size_t k = 0; k < 5; ++k)
    EXPECT_EQ(image->substr(512 + k * 16384, 16), pattern(16, static_cast<unsigned>(order[k]))) << order[k];
}

TEST_F(NexImage, SkippedSnapshotBankIsNotWritten) {
  std::string sna = pattern(27) + std::string(49152, 'x');
  writeFile("game.sna", sna);
  // The eight flags after the bank and address follow the order 5, 2, 0, 1, 3, 4, 6, 7, so the
  // single 0 leaves out bank 2. The snapshot has only 48K, which leaves banks 5 and 0.
  auto image = build({"game.sna,0,0,1,0,1,1,1,1,1,1"});
  ASSERT_TRUE(image);
  EXPECT_EQ((*image)[9], 2);
  EXPECT_EQ((*image)[18 + 2], 0);
  EXPECT_EQ(image->size(), 512u + 2 * 16384);
}

TEST_F(NexImage, RamSizeGiven) {
  writeFile("code.bin", pattern(1));
  // The size is stored less one: 2 gives 1, and 256 gives 255, the most a byte can hold. That is
  // why 257 is refused below.
  auto image = build({"code.bin,5,$4000"}, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ((*image)[8], 1);
  image = build({"code.bin,5,$4000"}, 256);
  ASSERT_TRUE(image);
  EXPECT_EQ(static_cast<std::uint8_t>((*image)[8]), 255);
  // Assembled by hand, because build would fail the test on the error that is wanted here.
  auto b = freshBuilder();
  ASSERT_TRUE(run(b, "code.bin,5,$4000"));
  EXPECT_EQ(mvn::assembleNexImage(b, 257).error(), ErrorCode::NumberOutOfRange);
}

}  // namespace

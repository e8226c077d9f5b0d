// The ZX81 character map, keyword table, five-byte numbers, tokenized lines and the
// .P image, checked byte for byte against hand-assembled encodings.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/fs.h"
#include "tools/pages/pages.h"

namespace mvn::pages {
namespace {

// "EF 17 ..." to bytes; "#" starts a comment that runs to the line's end.
std::string hex(std::string_view text) {
  std::string out;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    // find gives npos on a line without '#', and substr then keeps the whole line.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string w;
    while (words >> w) out.push_back(static_cast<char>(std::stoi(w, nullptr, 16)));
  }
  return out;
}

// Tests compare this spaced hex so that a mismatch prints readable bytes. The loop variable is
// unsigned char because a plain char may be signed, and 0x80 would then print as FFFFFF80.
std::string shown(std::string_view bytes) {
  std::string s;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

TEST(Zx81Charset, MapsExactlyTheListedCharacters) {
  const std::string_view punctuation = " \"#$:?()><=+-*/;,.";
  const std::uint8_t codes[] = {0x00, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
                                0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B};
  ASSERT_EQ(punctuation.size(), std::size(codes));
  int mapped = 0;
  // Walking all 256 byte values also catches a character that gets a code it should not have.
  // Lower case shares the codes of upper case: both 'A' and 'a' give 0x26.
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    auto code = zx81CharCode(ch);
    std::optional<std::uint8_t> want;
    if (auto at = punctuation.find(ch); c != 0 && at != std::string_view::npos) want = codes[at];
    if (c >= '0' && c <= '9') want = static_cast<std::uint8_t>(0x1C + c - '0');
    if (c >= 'A' && c <= 'Z') want = static_cast<std::uint8_t>(0x26 + c - 'A');
    if (c >= 'a' && c <= 'z') want = static_cast<std::uint8_t>(0x26 + c - 'a');
    SCOPED_TRACE(c);
    if (want) {
      ASSERT_TRUE(code);
      EXPECT_EQ(*code, *want);
      ++mapped;
    } else {
      ASSERT_FALSE(code);
      EXPECT_EQ(code.error(), ErrorCode::InvalidCharacter);
    }
  }
  EXPECT_EQ(mapped, 18 + 10 + 52);
}

TEST(Zx81Keywords, SixtyFiveRowsInMatchingOrder) {
  auto table = zx81Keywords();
  ASSERT_EQ(table.size(), 65u);
  // The first sixty rows count down from COPY ($FF) to CODE ($C4).
  for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(table[i].code, 0xFF - i) << table[i].text;
  EXPECT_EQ(table[0].text, " COPY ");
  EXPECT_EQ(table[21].text, " REM ");
  EXPECT_EQ(table[34].text, "<>");
  EXPECT_EQ(table[39].text, "**");
  EXPECT_EQ(table[59].text, "CODE ");
  const std::pair<std::string_view, std::uint8_t> tail[] = {
      {"TAB ", 0xC2}, {"AT ", 0xC1}, {"PI", 0x42}, {"INKEY$", 0x41}, {"RND", 0x40}};
  // These rows leave the countdown: after CODE at 0xC4 comes TAB at 0xC2, then AT, and the last
  // three have codes below 0x80.
  for (std::size_t i = 0; i < std::size(tail); ++i) {
    EXPECT_EQ(table[60 + i].text, tail[i].first);
    EXPECT_EQ(table[60 + i].code, tail[i].second);
  }
}

TEST(Zx81Numbers, FiveByteForms) {
  // The first byte is the binary exponent plus 128. The other four hold the fraction, whose top
  // bit is known to be 1 and gives way to the sign, so 10 = 0.625 * 2^4 starts with 84 and its A0
  // becomes 20. Extra bits are cut off, not rounded: 0.1 ends in CC, not CD. 2^-129 has exponent
  // byte 0 and looks the same as zero.
  const std::pair<double, const char*> cases[] = {
      {0, "00 00 00 00 00"},          {1, "81 00 00 00 00"},        {7, "83 60 00 00 00"},
      {8, "84 00 00 00 00"},          {9, "84 10 00 00 00"},        {10, "84 20 00 00 00"},
      {63, "86 7C 00 00 00"},         {24575, "8F 3F FE 00 00"},    {24576, "8F 40 00 00 00"},
      {57344, "90 60 00 00 00"},      {0.1, "7D 4C CC CC CC"},      {0.5, "80 00 00 00 00"},
      {std::ldexp(1.0, 126), "FF 00 00 00 00"},                     {std::ldexp(1.0, -129), "00 00 00 00 00"},
      // Just below a power of two: the largest fraction, never a spilled sign bit.
      {std::nextafter(8.0, 0.0), "83 7F FF FF FF"},
      {std::nextafter(1.0, 0.0), "80 7F FF FF FF"},
  };
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(value);
    auto form = zx81NumberForm(value);
    ASSERT_TRUE(form);
    EXPECT_EQ(shown(std::string(form->begin(), form->end())), shown(hex(want)));
  }
  // 2^127 would need exponent byte 256 and 2^-130 would need -1; infinity and NaN have no exponent
  // to store.
  for (double out : {std::ldexp(1.0, 127), std::ldexp(1.0, -130), HUGE_VAL, std::nan("")}) {
    SCOPED_TRACE(out);
    auto form = zx81NumberForm(out);
    ASSERT_FALSE(form);
    EXPECT_EQ(form.error(), ErrorCode::NumberOutOfRange);
  }
}

TEST(Zx81Lines, TokenizeToTheirBytes) {
  // The second entry is only the body, without line number, length and end byte. A numeric literal
  // keeps its digits and is followed by 7E and its five-byte form, so 7 becomes 23 7E 83 60 00 00
  // 00. Digits in quotes, after REM or inside a name such as A1 get no such form.
  const std::pair<const char*, const char*> cases[] = {
      {"FAST", "E5"},
      {"LOAD *MAP 7,8", "EF 17 32 26 35 00 23 7E 83 60 00 00 00 1A 24 7E 84 00 00 00 00"},
      {"LOAD THEN CLEAR 24575", "EF DE FD 1E 20 21 23 21 7E 8F 3F FE 00 00"},
      {"RAND USR 24576", "F9 D4 1E 20 21 23 22 7E 8F 40 00 00 00"},
      {"LOAD FAST \"BOOT1.BIN\"CODE 24576",
       "EF E5 0B 27 34 34 39 1D 1B 27 2E 33 0B C4 1E 20 21 23 22 7E 8F 40 00 00 00"},
      // A file name that begins with a digit stays characters inside its quotes.
      {"LOAD FAST \"3DP8.BIN\"CODE 57344",
       "EF E5 0B 1F 29 35 24 1B 27 2E 33 0B C4 21 23 1F 20 20 7E 90 60 00 00 00"},
      {"FOR I=1 TO 10", "EB 2E 14 1D 7E 81 00 00 00 00 DF 1D 1C 7E 84 20 00 00 00"},
      // PI inside PIN is followed by a letter, so it is no keyword.
      {"PRINT PIN", "F5 35 2E 33"},
      // PI is refused inside PINT; the refused P still makes INT part of the word.
      {"PRINT PINT", "F5 35 2E 33 39"},
      {"PRINT RNDPI", "F5 37 33 29 35 2E"},
      {"PRINT RND+PI", "F5 40 15 42"},
      {"print", "35 37 2E 33 39"},
      {"PRINT \"A\"\"B\"", "F5 0B 26 C0 27 0B"},
      {"PRINT \"\"", "F5 0B 0B"},
      {"REM PRINT 5", "EA 35 37 2E 33 39 00 21"},
      // Spaces after a literal come before its number form.
      {"PRINT 1 +2", "F5 1D 00 7E 81 00 00 00 00 15 1E 7E 82 00 00 00 00"},
      {"PRINT 12.", "F5 1D 1E 1B 7E 84 40 00 00 00"},
      {"PRINT .5", "F5 1B 21 7E 80 00 00 00 00"},
      {"PRINT 1E3", "F5 1D 2A 1F 7E 8A 7A 00 00 00"},
      // Without a digit after it the E is a letter of its own.
      {"PRINT 2E", "F5 1E 7E 82 00 00 00 00 2A"},
      {"PRINT A1", "F5 26 1D"},
      {"IF X<>1 THEN GOTO 5", "FA 3D DD 1D 7E 81 00 00 00 00 DE EC 21 7E 83 20 00 00 00"},
      {"PRINT \"REM 1\" REM \"X\" 2", "F5 0B 37 2A 32 00 1D 0B EA 0B 3D 0B 00 1E"},
      {"PRINT #", "F5 0C"},
      {"PRINT \"X REM Y\" REM 5", "F5 0B 3D 00 37 2A 32 00 3E 0B EA 21"},
      {"REM \"A\" 1", "EA 0B 26 0B 00 1D"},
      {"PRINT \"AB", "F5 0B 26 27"},
      {"PRINT \"1 REM", "F5 0B 1D 00 37 2A 32"},
  };
  for (const auto& [text, body] : cases) {
    SCOPED_TRACE(text);
    auto line = tokenizeLoaderLine({text, 20});
    ASSERT_TRUE(line) << errorName(line.error());
    std::string b = hex(body);
    std::string want = std::string("\x00\x14", 2);
    appendU16Le(want, static_cast<std::uint16_t>(b.size() + 1));
    want += b + "\x76";
    EXPECT_EQ(shown(*line), shown(want));
  }
}

TEST(Zx81Lines, RefuseWhatHasNoForm) {
  // 1E39 fits a double but lies above the 2^127 limit, and 1E-40 lies below 2^-129; 1E400
  // overflows the double itself. A lone point has no digit, even with an exponent after it. Quotes
  // do not excuse a byte that has no code.
  const std::pair<std::string, ErrorCode> cases[] = {
      {"PRINT A_B", ErrorCode::InvalidCharacter},
      {"PRINT @", ErrorCode::InvalidCharacter},
      {"PRINT \"\x80\"", ErrorCode::InvalidCharacter},
      {"PRINT .", ErrorCode::InvalidNumber},
      {"PRINT .E5", ErrorCode::InvalidNumber},
      {"PRINT 1E400", ErrorCode::NumberOutOfRange},
      {"PRINT 1E39", ErrorCode::NumberOutOfRange},
      {"PRINT 1E-40", ErrorCode::NumberOutOfRange},
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    auto line = tokenizeLoaderLine({text, 1});
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error(), code);
  }
}

TEST(Zx81Lines, StopAtTheTenThousandthOccurrence) {
  std::string stars;
  // Each ** becomes one byte, so 9999 of them give 4 header bytes, 9999 codes and the end byte;
  // one more pair reaches the limit.
  for (int i = 0; i < 9999; ++i) stars += "**";
  auto fits = tokenizeLoaderLine({stars, 1});
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), 4u + 9999 + 1);
  auto endless = tokenizeLoaderLine({stars + "**", 1});
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), ErrorCode::EndlessTokenizingLoop);
}

TEST(Zx81Lines, RefuseABodyTheLengthFieldCannotHold) {
  // The two-byte length also counts the end byte, so 65534 letters store 65535, or FF FF, and one
  // more letter would need 65536.
  auto longest = tokenizeLoaderLine({std::string(65534, 'A'), 1});
  ASSERT_TRUE(longest);
  EXPECT_EQ(static_cast<unsigned char>((*longest)[2]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>((*longest)[3]), 0xFF);
  auto over = tokenizeLoaderLine({std::string(65535, 'A'), 1});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), ErrorCode::LimitExceeded);
}

// The word is stored low byte first. The casts keep bytes from 0x80 up from being sign-extended
// into the high half, and the caller must keep offset + 1 inside the image.
std::uint16_t wordAt(const std::string& image, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(image[offset]) |
                                    static_cast<unsigned char>(image[offset + 1]) << 8);
}

TEST(Zx81Image, EmptyProgramIsSystemVariablesAndDisplay) {
  // Byte 0 of the image belongs at address 0x4009, so the display after 116 bytes of system
  // variables starts at 0x407D. Its 25 bytes put VARS at 0x4096, and the one-byte end mark there
  // puts E_LINE at 0x4097. The total is 116 + 25 + 1 = 142.
  auto image = buildTokenizedLoader({});
  ASSERT_TRUE(image);
  ASSERT_EQ(image->size(), 142u);
  EXPECT_EQ(wordAt(*image, 3), 0x407D);   // D_FILE
  EXPECT_EQ(wordAt(*image, 5), 0x407E);   // DF_CC
  EXPECT_EQ(wordAt(*image, 7), 0x4096);   // VARS
  EXPECT_EQ(wordAt(*image, 11), 0x4097);  // E_LINE
  EXPECT_EQ(wordAt(*image, 13), 0x409B);  // CH_ADD
  EXPECT_EQ(wordAt(*image, 17), 0x409C);  // STKBOT
  EXPECT_EQ(wordAt(*image, 19), 0x409C);  // STKEND
  EXPECT_EQ(wordAt(*image, 32), 0x4096);  // NXTLIN
  // An empty display is one 76 followed by one more for each of the 24 rows.
  EXPECT_EQ(image->substr(116, 25), std::string(25, '\x76'));
  EXPECT_EQ(image->back(), '\x80');
}

TEST(Zx81Image, TwoPageLoaderMatchesTheHandAssembledImage) {
  std::vector<PageEntry> pages(2);
  pages[0].page = 8;
  pages[0].fileName = "GAMEP8.BIN";
  pages[1].page = 9;
  pages[1].fileName = "GAMEP9.BIN";
  auto lines = buildLoaderLines(pages);
  ASSERT_TRUE(lines);
  auto image = buildTokenizedLoader(*lines);
  ASSERT_TRUE(image);
  // The golden image is kept as hex text, so it goes through hex before the comparison.
  auto golden = readFile(MVN_SOURCE_ROOT "/tests/pages/golden/two_pages_loader.P.hex", 1 << 16);
  ASSERT_TRUE(golden);
  EXPECT_EQ(shown(*image), shown(hex(*golden)));
}

TEST(Zx81Image, RefusesAnImageBeyondTheAddressSpace) {
  // 116 bytes of system variables, the lines, 26 bytes of display and end mark and
  // the six bytes STKEND lies past VARS must leave STKEND within 16 bits.
  const std::size_t room = 0xFFFF - 0x4009 - 116 - 25 - 6;  // bytes the lines may take
  // The parameter is the size of the finished line: 4 header bytes, the letters and the end byte.
  // It must be at least 5, or the unsigned subtraction wraps.
  auto line = [](std::size_t bytes) { return LoaderLine{std::string(bytes - 5, 'A'), 1}; };
  // room is 48995, so the lines take 30000 and 18995 bytes and STKEND lands exactly on 0xFFFF.
  std::vector<LoaderLine> fits = {line(30000), line(room - 30000)};
  auto image = buildTokenizedLoader(fits);
  ASSERT_TRUE(image) << errorName(image.error());
  EXPECT_EQ(wordAt(*image, 19), 0xFFFF);
  // One byte more would put STKEND at 0x10000, which no longer fits its word.
  std::vector<LoaderLine> over = {line(30000), line(room - 30000 + 1)};
  auto refused = buildTokenizedLoader(over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ErrorCode::LimitExceeded);
}

}  // namespace
}  // namespace mvn::pages

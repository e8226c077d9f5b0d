// PRINT and the colour statements: the screen (bitmap and attributes of the
// 22 upper rows) after the runtime calls must be the one the ROM interpreter
// draws for the same statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "screen_program.h"

namespace mvn::test {
namespace {

using namespace std::string_literals;

// One test case. The name becomes the test's suffix, and build records its statements into a fresh
// ScreenProgram, so both the BASIC text and the assembly come from the same calls.
struct Case {
  const char* name;
  std::function<void(ScreenProgram&)> build;
};

// Gives an empty string when n is zero or less.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Names must stay distinct once everything but letters and digits has become an underscore,
// because they end up as test names.
const Case kCases[] = {
    {"semicolons and lines", [](ScreenProgram& p) {
       p.print({str("HELLO"), semi(), str("WORLD")});
       // With false no line end is emitted, so the next statement carries on in this row.
       p.print({str("NEXT"), semi()}, false);
       p.print({str("SAME LINE")});
       p.print({});
       p.print({str("AFTER EMPTY")});
     }},
    {"commas", [](ScreenProgram& p) {
       p.print({str("A"), comma(), str("B"), comma(), str("C")});
       p.print({comma(), str("X")});
       // Sixteen characters leave the position at column 16, the second print zone, so the comma
       // moves on to the next row. The fifteen characters below stop at column 15, and their comma
       // goes only one column further.
       p.print({str("0123456789ABCDEF"), comma(), str("Y")});
       p.print({str("0123456789ABCDE"), comma(), str("Z")});
       p.print({str(repeat("W", 32)), comma(), str("V")});
       p.print({str("END"), comma()}, false);
       p.print({str("Q")});
     }},
    {"tabs", [](ScreenProgram& p) {
       // X ends at column 6, already past 3, so TAB 3 has to go to column 3 of the next row.
       p.print({tab(5), str("X"), semi(), tab(3), str("Y")});
       // TAB counts modulo 32: 40 gives column 8.
       p.print({tab(40), str("T"), semi(), tab(0), str("U")});
       p.print({str(repeat("R", 32)), semi(), tab(4), str("S")});
       // The position is already column 2, so this TAB prints no spaces.
       p.print({str("AB"), semi(), tab(2), str("C")});
     }},
    {"at", [](ScreenProgram& p) {
       // E fills the last column of row 0, and F wraps to the start of row 1.
       p.print({at(5, 10), str("AT"), semi(), at(0, 31), str("E"), semi(), str("F")});
       // The last cell of the compared area. No line end follows it, and the next statement sets
       // its own position with AT.
       p.print({at(21, 31), str("G")}, false);
       p.print({at(10, 0), str("H"), comma(), str("I")});
     }},
    {"wrapping", [](ScreenProgram& p) {
       p.print({str(repeat("0123456789", 4))});
       // A row filled exactly: the line end arrives when the position is already past column 31.
       // Two statements further on the same row is left without a line end, so there M itself has
       // to wrap.
       p.print({str(repeat("K", 32))});
       p.print({str("Z")});
       p.print({str(repeat("L", 32)), semi()}, false);
       p.print({str("M")});
     }},
    {"every character", [](ScreenProgram& p) {
       std::string all;
       for (int c = 32; c < 128; ++c)
         if (c != '"') all += static_cast<char>(c);
       p.print({str(all)});
       std::string graphics;
       // 128 to 143 are the block graphics, 144 to 164 the user-defined ones.
       for (int c = 128; c < 165; ++c) graphics += static_cast<char>(c);
       p.print({str(graphics)});
     }},
    {"temporary colours", [](ScreenProgram& p) {
       p.print({tmp("INK", 2), tmp("PAPER", 5), tmp("BRIGHT", 1), tmp("FLASH", 1), str("COL"), semi(), str("X")});
       p.print({str("PLAIN"), semi(), tmp("INVERSE", 1), str("INV"), semi(), tmp("INVERSE", 0), str("N")});
       // INK 9 picks black or white against the paper: white on PAPER 1, then black once PAPER 6
       // takes over within the same statement.
       p.print({tmp("PAPER", 1), tmp("INK", 9), str("NINE"), semi(), tmp("PAPER", 6), str("SIX")});
       p.print({tmp("INK", 1), tmp("PAPER", 9), str("P9")});
       // No colour items here, so a temporary colour that outlived its statement would show.
       p.print({str("NOW PLAIN")});
     }},
    {"over", [](ScreenProgram& p) {
       p.print({str("OVER")});
       // OVER 1 combines the new pixels with the old by exclusive or, so the underscores join the
       // letters instead of replacing them.
       p.print({at(0, 0), tmp("OVER", 1), str("____")});
       p.print({at(0, 1), tmp("OVER", 1), tmp("INVERSE", 1), str("XX")});
       // Code 8 steps the position back onto the A, and O is then drawn over it.
       p.print({str("A"), semi(), str("\x08"), semi(), tmp("OVER", 1), str("O")});
     }},
    {"permanent colours", [](ScreenProgram& p) {
       p.statement("INK", 3);
       p.statement("PAPER", 6);
       p.print({str("P")});
       p.statement("BRIGHT", 1);
       p.print({str("Q"), semi(), tmp("INK", 0), str("R")});
       p.print({str("S")});
       p.statement("FLASH", 1);
       // Contrast ink depends on the paper: black here over PAPER 6, white further down over PAPER
       // 1.
       p.statement("INK", 9);
       p.print({str("T")});
       p.statement("FLASH", 0);
       p.statement("PAPER", 1);
       p.statement("INK", 9);
       p.print({str("U")});
       p.statement("INVERSE", 1);
       p.print({str("V")});
       p.statement("INVERSE", 0);
       p.statement("OVER", 1);
       p.print({at(0, 0), str("_")});
       p.statement("OVER", 0);
       p.cls();
       p.print({str("AFTER CLS")});
     }},
    {"keeping the screen's colours", [](ScreenProgram& p) {
       // Gives four cells known colours. Below, 8 means keep what the cell has, and the items add
       // up: E keeps only the paper, while H keeps paper, ink, flash and brightness.
       p.print({tmp("PAPER", 2), tmp("INK", 6), tmp("FLASH", 1), tmp("BRIGHT", 1), str("ABCD")});
       p.print({at(0, 0), tmp("PAPER", 8), str("E"), semi(), tmp("INK", 8), str("F"), semi(), tmp("FLASH", 8),
                str("G"), semi(), tmp("BRIGHT", 8), str("H")});
       p.statement("INK", 8);
       p.statement("PAPER", 8);
       p.print({at(0, 1), str("I")});
     }},
    {"control codes in strings", [](ScreenProgram& p) {
       // Codes 16 to 23 are INK, PAPER, FLASH, BRIGHT, INVERSE, OVER, AT and TAB, followed by
       // their parameter bytes; TAB takes two. The s suffix keeps the zero bytes, which would
       // otherwise end the string. Literals are split where a letter such as A or C would be read
       // as another hex digit of the escape.
       p.print({str("\x10\x04G\x11\x01H\x13\x01I\x12\x01J\x14\x01K\x14\x00"s + "\x16\x03\x03" "AT" "\x17\x09\x00" "TB"s +
                    "\x06" "C")});
       // OVER is set in one string and has to last into the next, which lands on the letters AT
       // printed at 3,3 above.
       p.print({str("\x15\x01"s), semi(), str("\x16\x03\x03" "__")});
       p.print({str("AB\x0a\x0b\x0c\x0e\x0f" "C")});
       p.print({str("DE"), semi(), tmp("PAPER", 2), str("\x09\x09" "F")});
     }},
    {"keywords", [](ScreenProgram& p) {
       // OpenSE spells five keywords its own way (CAT, INK, GO TO, GO SUB, COPY).
       const int openseOwn[] = {207, 217, 236, 237, 255};
       std::string line;
       int n = 0;
       // Codes from 165 up are keyword tokens, which print as whole words.
       for (int c = 165; c < 256; ++c) {
         if (std::find(std::begin(openseOwn), std::end(openseOwn), c) != std::end(openseOwn)) continue;
         line += static_cast<char>(c);
         // Varies what follows a token, since the spaces round a keyword depend on its neighbours:
         // the first is followed by b, the second by c, the third by a space.
         line += ++n % 3 == 0 ? ' ' : static_cast<char>('a' + n % 26);
         // Twelve tokens to a statement. 86 tokens remain after the five skipped, so the PRINT
         // after the loop has two left.
         if (n % 12 == 0) {
           p.print({str(line)});
           line.clear();
         }
       }
       p.print({str(line)});
       // Tokens side by side, and one after a space, where the spaces round keywords could double
       // up.
       p.print({str("\xf5\xf5 \xf1"), comma(), str("\xa5\xc6")});
     }},
    {"udg changed", [](ScreenProgram& p) {
       // The same change made twice, in BASIC and in assembly. 23675 holds the address of the
       // user-defined graphics, and the first and last rows of the first one are altered. Code 144
       // below prints it, and 145 prints its unaltered neighbour.
       p.raw("POKE USR \"a\",255: POKE USR \"a\"+7,129", " ld hl, (23675)\n ld (hl), 255\n ld de, 7\n add hl, de\n ld (hl), 129\n");
       p.print({str("\x90\x91")});
     }},
};

class PrintMatchesRom : public ::testing::TestWithParam<Case> {};

// A run that fails on either side also leaves its reason in difference, so the message covers more
// than unequal pixels.
TEST_P(PrintMatchesRom, ScreenIsTheRomScreen) {
  ScreenProgram p;
  // Assigned before build runs, so a case may add to the list or replace it.
  p.includes = {"print.asm", "cls.asm", "ink.asm", "paper.asm", "flash.asm", "bright.asm", "inverse.asm", "over.asm"};
  GetParam().build(p);
  ScreenComparison c = compareWithRom(p);
  EXPECT_TRUE(c.same) << c.difference;
}

INSTANTIATE_TEST_SUITE_P(Statements, PrintMatchesRom, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n;
                           // Test names may hold only letters, digits and underscores: "udg
                           // changed" becomes udg_changed.
                           for (const char* c = info.param.name; *c; ++c) n += std::isalnum(*c) ? *c : '_';
                           return n;
                         });

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// BOLD and ITALIC (not in Sinclair BASIC): each glyph row of the font, ORed
// with itself one pixel right, or moved right (rows 0-2) and left (rows 6-7).
TEST(PrintStyles, BoldAndItalicReshapeTheFontsGlyph) {
  RuntimeProgram p;
  p.includes = {"print.asm", "cls.asm", "bold.asm", "italic.asm"};
  // Prints four Ws in columns 0 to 3: temporary bold, temporary italic, permanent bold, and plain
  // after bold is switched off. COPY_ATTR before each of the last three reloads the temporary
  // styles from the permanent ones, so the first bold must not reach the italic W.
  p.body =
      " call .core.CLS\n call .core.COPY_ATTR\n ld a, 1\n call .core.BOLD_TMP\n ld a, 'W'\n call .core.__PRINT_CHAR\n"
      " call .core.COPY_ATTR\n ld a, 1\n call .core.ITALIC_TMP\n ld a, 'W'\n call .core.__PRINT_CHAR\n"
      " ld a, 1\n call .core.BOLD\n call .core.COPY_ATTR\n ld a, 'W'\n call .core.__PRINT_CHAR\n"
      " ld a, 0\n call .core.BOLD\n call .core.COPY_ATTR\n ld a, 'W'\n call .core.__PRINT_CHAR\n";
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_TRUE(r.returned());
  const zx::Machine& m = *r.machine;
  for (int line = 0; line < 8; ++line) {
    // Glyphs take eight bytes each, starting with the space: W is 87, so its rows begin 55 * 8 =
    // 440 bytes in.
    std::uint8_t font = m.peek(static_cast<std::uint16_t>(zx::Machine::kFontAddress + ('W' - 32) * 8 + line));
    // For a row of 66 (01000010), bold expects 66 | 33 = 99, italic 33 in the top rows and 132 in
    // the bottom ones. The cast drops the bit shifted out on the left.
    std::uint8_t italic = line < 3 ? font >> 1 : line >= 6 ? static_cast<std::uint8_t>(font << 1) : font;
    EXPECT_EQ(m.peek(bitmapAddress(0, line, 0)), font | (font >> 1)) << line;
    EXPECT_EQ(m.peek(bitmapAddress(0, line, 1)), italic) << line;
    EXPECT_EQ(m.peek(bitmapAddress(0, line, 2)), font | (font >> 1)) << line;
    EXPECT_EQ(m.peek(bitmapAddress(0, line, 3)), font) << line;
  }
}

// Past row 23 the whole screen moves up a row, without a prompt; the new row
// takes the permanent colours.
TEST(PrintScroll, TheScreenMovesUpAtTheBottom) {
  // Used only for its assembly half; no ROM run is compared here.
  ScreenProgram s;
  s.statement("PAPER", 5);
  // L23 lands on row 23 and its line end causes the single scroll, which leaves L1 on top and L23
  // on row 22.
  for (int i = 0; i < 24; ++i) s.print({str("L" + std::to_string(i))});
  s.includes = {"print.asm", "cls.asm", "paper.asm"};
  RuntimeProgram p = s.runtimeProgram();
  p.data = s.data;
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_TRUE(r.returned());
  EXPECT_EQ(r.machine->screenLine(0), "L1") << r.machine->screenDump();
  EXPECT_EQ(r.machine->screenLine(22), "L23");
  EXPECT_EQ(r.machine->screenLine(23), "");
  // L23 reached only columns 0 to 2, so column 5 shows the colour of the new row and not of
  // printed text.
  EXPECT_EQ(r.machine->attribute(23, 5), 0x28);  // PAPER 5, INK 0
  EXPECT_EQ(r.machine->attribute(0, 0), 0x28);
}

// A temporary string is freed once printed (the same block comes back from
// the allocator); a literal is left alone.
TEST(PrintString, FreesATemporary) {
  RuntimeProgram p;
  p.includes = {"printstr.asm", "cls.asm", "loadstr.asm"};
  // A tells __PRINTSTR what to do with the string: 1 frees it after printing, 0 leaves it. The
  // second load can get the first address back only if the block was released.
  p.body =
      " call .core.CLS\n ld hl, text\n call .core.__LOADSTR\n ld (first), hl\n ld a, 1\n call .core.__PRINTSTR\n"
      " ld hl, text\n xor a\n call .core.__PRINTSTR\n"
      " ld hl, text\n call .core.__LOADSTR\n ld (second), hl\n";
  // Strings are a two-byte length followed by the characters.
  p.data = "text:\n DEFW 3\n DEFB 'H', 'I', '!'\nfirst:\n DEFW 0\nsecond:\n DEFW 0\n";
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_TRUE(r.returned());
  EXPECT_EQ(r.machine->screenLine(0), "HI!HI!");
  // Without this, two failed allocations would both give 0 and pass the equality below.
  EXPECT_NE(r.machine->peekWord(r.label("first")), 0);
  EXPECT_EQ(r.machine->peekWord(r.label("first")), r.machine->peekWord(r.label("second")));
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// PRINT_EOL_ATTR ends the line and the statement's temporary colours.
TEST(PrintEolAttr, EndsTheLineAndTheTemporaryColours) {
  RuntimeProgram p;
  p.includes = {"print.asm", "cls.asm", "ink.asm", "print_eol_attr.asm"};
  // No COPY_ATTR comes between the A and the B, so PRINT_EOL_ATTR alone has to drop the temporary
  // ink.
  p.body =
      " call .core.CLS\n call .core.COPY_ATTR\n ld a, 2\n call .core.INK_TMP\n ld a, 'A'\n call .core.__PRINT_CHAR\n"
      " call .core.PRINT_EOL_ATTR\n ld a, 'B'\n call .core.__PRINT_CHAR\n";
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_TRUE(r.returned());
  EXPECT_EQ(r.machine->screenLine(0), "A");
  EXPECT_EQ(r.machine->screenLine(1), "B");
  // The ink is the low three bits: with ATTR_P at 56, the A must have 58.
  EXPECT_EQ(r.machine->attribute(0, 0), (r.machine->peek(23693) & ~7) | 2);
  EXPECT_EQ(r.machine->attribute(1, 0), r.machine->peek(23693));  // ATTR_P
}

}  // namespace
}  // namespace mvn::test

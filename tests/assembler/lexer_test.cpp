/*
 * Checks how source text becomes tokens: kinds, normalized text, offsets, line numbers and the
 * messages for characters that fit nowhere. Most input goes through a unit whose token buffer is
 * read with peek, next and expect, and the table compares the whole stream as one string. The
 * smaller tests call the word tables, the digit scanner, the string helper and the bare lexer
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "asm_fixture.h"

namespace mvn {
namespace {

using test::AsmUnit;
using test::joinLines;

// Every token of the unit as "KIND text", separated by " | ".
std::string lexAll(AsmUnit& u) {
  // Peeks and then removes until the buffer is empty, so the unit has no tokens left afterwards. A
  // NEWLINE is written without its text, which would break the line-shaped result.
  std::string r;
  while (auto t = peekAsmToken(*u.ctx, 0)) {
    if (!r.empty()) r += " | ";
    r += asmTokenKindName(t->kind);
    if (t->kind != AsmTokenKind::NEWLINE) {
      r += ' ';
      r += t->text;
    }
    EXPECT_TRUE(nextAsmToken(*u.ctx).has_value());
  }
  return r;
}

// One text with its whole expected token stream. Messages default to none, so a case without them
// also demands that the lexer stays silent.
struct LexCase {
  const char* text;
  const char* tokens;
  const char* messages = "";
  bool z80n = false;
};

class LexerTest : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTest, Tokens) {
  const LexCase& c = GetParam();
  AsmUnitOptions options;
  options.z80n = c.z80n;
  AsmUnit u(c.text, options);
  EXPECT_EQ(lexAll(u), c.tokens) << c.text;
  EXPECT_EQ(joinLines(u.messages()), c.messages) << c.text;
}

// Reserved words come out in capitals, other names as written. An illegal character costs one
// message and is skipped, so "12ab" gives two messages and then ID ab. "0b" is a temporary label
// name, but "0bh" is hexadecimal 11. "#init" counts only at the very start of a line, while
// "#line" may be indented; the number it gives belongs to the line after it. A backslash at a line
// end joins the lines without a NEWLINE token but still counts the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexerTest,
    ::testing::Values(
        LexCase{"ld a,(ix+5) ; load\n", "ID LD | ID A | COMMA , | LP ( | ID IX | PLUS + | INTEGER 5 | RP ) | NEWLINE"},
        LexCase{"Loop LOOP loop Ld", "ID Loop | ID LOOP | ID loop | ID LD"},
        // Every number form gives the value in decimal.
        LexCase{"0FFh $ff 0xFF %11111111 0b1111_1111 255 %1111_1111 0FF_FFh 1_000",
                "INTEGER 255 | INTEGER 255 | INTEGER 255 | INTEGER 255 | INTEGER 255 | INTEGER 255 | INTEGER 255 | "
                "INTEGER 65535 | INTEGER 1000"},
        LexCase{"'A' ' ' 0X1f 0B10", "INTEGER 65 | INTEGER 32 | INTEGER 31 | INTEGER 2"},
        LexCase{"$ $G $+1", "ADDR $ | ADDR $ | ID G | ADDR $ | PLUS + | INTEGER 1"},
        LexCase{"0b 0bh 1f 1b 101b 23F", "ID 0B | INTEGER 11 | ID 1F | ID 1B | ID 101B | ID 23F"},
        LexCase{"12ab", "ID ab", "u.asm:1: error: illegal character '1'\nu.asm:1: error: illegal character '2'"},
        // "%" and "$" not followed by their digits are operators.
        LexCase{"7%2 %102", "INTEGER 7 | MOD % | INTEGER 2 | MOD % | INTEGER 102"},
        LexCase{"1__2", "ID __2", "u.asm:1: error: illegal character '1'"},
        // Z80N words are reserved only in Z80N mode.
        LexCase{"nextreg mul", "ID nextreg | ID mul"},
        LexCase{"nextreg mul", "ID NEXTREG | ID MUL", "", true},
        LexCase{"#init \"boot\"\nnop", "_INIT init | STRING boot | NEWLINE | ID NOP"},
        LexCase{"#INIT 12 x\n", "_INIT INIT | INTEGER 12 | ID x | NEWLINE"},
        LexCase{"nop #init", "ID NOP | ID init", "u.asm:1: error: illegal character '#'"},
        LexCase{" #init", "ID init", "u.asm:1: error: illegal character '#'"},
        LexCase{"db \"a\"\"b\"", "ID DB | STRING a\"b"},
        LexCase{"db \"\"", "ID DB | STRING "},
        LexCase{"db \"open", "ID DB | ID open", "u.asm:1: error: illegal character '\"'"},
        // A string runs over line ends without counting them.
        LexCase{"db \"a\nb\"\n?", "ID DB | STRING a\nb | NEWLINE", "u.asm:2: error: illegal character '?'"},
        LexCase{"#line 120 \"lib/x.asm\"\n?\nnop", "NEWLINE | ID NOP", "lib/x.asm:120: error: illegal character '?'"},
        LexCase{"  #line 7\n?", "", "u.asm:7: error: illegal character '?'"},
        LexCase{"ld a,\\\n 1\n?", "ID LD | ID A | COMMA , | INTEGER 1 | NEWLINE", "u.asm:3: error: illegal character '?'"},
        LexCase{"nop\r\nnop", "ID NOP | NEWLINE | ID NOP"},
        LexCase{"ex af,af'", "ID EX | ID AF | COMMA , | ID AF | APO '"},
        LexCase{"a<<2>>b&c|d~e^f*g/h", "ID A | LSHIFT << | INTEGER 2 | RSHIFT >> | ID B | BAND & | ID C | BOR | | ID D | "
                                     "BXOR ~ | ID E | POW ^ | ID f | MUL * | ID g | DIV / | ID H"},
        LexCase{"[.core.__MEM_FREE]:", "LB [ | ID .core.__MEM_FREE | RB ] | CO :"},
        LexCase{"a < b", "ID A | ID B", "u.asm:1: error: illegal character '<'"},
        // Values beyond 64 bits are reported; 64-bit patterns wrap to signed.
        LexCase{"$FFFFFFFFFFFFFFFF 9223372036854775807", "INTEGER -1 | INTEGER 9223372036854775807"},
        LexCase{"ld a,99999999999999999999\n", "ID LD | ID A | COMMA , | INTEGER 0 | NEWLINE",
                "u.asm:1: error: number '99999999999999999999' is too large"},
        LexCase{"$1_0000_0000_0000_0000", "INTEGER 0", "u.asm:1: error: number '$1_0000_0000_0000_0000' is too large"}));

// The set drops repeats, so 112 + 20 = 132 distinct words proves that no word occurs twice within
// a list or in both. Adding a word means changing the counts here.
TEST(LexerTest, ReservedWordTablesHaveTheirCountsAndNoRepeats) {
  EXPECT_EQ(kAsmReservedWords.size(), 112u);
  EXPECT_EQ(kAsmZ80nReservedWords.size(), 20u);
  std::set<std::string_view> all(kAsmReservedWords.begin(), kAsmReservedWords.end());
  all.insert(kAsmZ80nReservedWords.begin(), kAsmZ80nReservedWords.end());
  EXPECT_EQ(all.size(), 132u);
  EXPECT_EQ(kAsmReservedWords.front(), "adc");
  EXPECT_EQ(kAsmReservedWords.back(), "m");
  EXPECT_EQ(kAsmZ80nReservedWords.back(), "brlc");
}

// "extern" and "PUBLIC" are not reserved, so the lexer leaves their case alone and the parser can
// tell "EXTERN" from "extern". Z80N words need the second argument to be true. A word of 65
// letters must simply be answered with no.
TEST(LexerTest, ReservedWordsIgnoreCaseAndLength) {
  EXPECT_TRUE(isReservedWord("Namespace", false));
  EXPECT_TRUE(isReservedWord("IYL", false));
  EXPECT_FALSE(isReservedWord("extern", false));
  EXPECT_FALSE(isReservedWord("PUBLIC", false));
  EXPECT_FALSE(isReservedWord("ldix", false));
  EXPECT_TRUE(isReservedWord("LdIx", true));
  EXPECT_FALSE(isReservedWord(std::string(65, 'a'), false));
}

// Offsets count from the start of the unit and the end lies one past the token: "nop" is 0 to 3,
// the line end is at 3, and two blanks put "ld" at 6. Lines count from 1, but the column is 1 for
// every token, so it can't be used to find a position.
TEST(LexerTest, TokensCarryOffsetsLinesAndColumnOne) {
  AsmUnit u("nop\n  ld b,2\n");
  std::vector<AsmToken> tokens;
  while (auto t = peekAsmToken(*u.ctx, 0)) {
    tokens.push_back(*t);
    ASSERT_TRUE(nextAsmToken(*u.ctx).has_value());
  }
  ASSERT_EQ(tokens.size(), 7u);
  EXPECT_EQ(tokens[0].start, 0u);
  EXPECT_EQ(tokens[0].end, 3u);
  EXPECT_EQ(tokens[1].line, 1u);  // the NEWLINE carries the line it ends
  EXPECT_EQ(tokens[2].start, 6u);
  EXPECT_EQ(tokens[2].line, 2u);
  EXPECT_EQ(tokens[5].text, "2");
  for (const auto& t : tokens) EXPECT_EQ(t.column, 1u);
}

// The two tokens of "ld a" are in the buffer before anything is asked for. expectAsmToken removes
// a token only if the kind fits, which lets a caller try another kind, and an empty buffer gives
// UnexpectedEof instead of UnexpectedToken.
TEST(LexerTest, TokenBufferOperations) {
  AsmUnit u("ld a");
  EXPECT_EQ(u.ctx->tokens.size(), 2u);
  EXPECT_EQ(expectAsmToken(*u.ctx, AsmTokenKind::COMMA).error(), ErrorCode::UnexpectedToken);
  EXPECT_EQ(u.ctx->tokens.front().text, "LD");  // a wrong kind leaves the token
  EXPECT_EQ(expectAsmToken(*u.ctx, AsmTokenKind::ID)->text, "LD");
  EXPECT_EQ(nextAsmToken(*u.ctx)->text, "A");
  EXPECT_FALSE(peekAsmToken(*u.ctx, 0).has_value());
  EXPECT_EQ(nextAsmToken(*u.ctx).error(), ErrorCode::UnexpectedEof);
  EXPECT_EQ(expectAsmToken(*u.ctx, AsmTokenKind::ID).error(), ErrorCode::UnexpectedEof);
}

// A digit run may contain single underscores: from index 1, "1_234" has length 5, underscore
// included, and value 1234. A run that ends in an underscore or touches a letter is refused as a
// whole, not cut short.
TEST(LexerTest, HelperRules) {
  EXPECT_EQ(unescapeAsmString("a\"\"b\"\""), "a\"b\"");
  auto run = scanDigitRun("x1_234 ", 1);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->length, 5u);
  EXPECT_EQ(run->value, 1234u);
  EXPECT_FALSE(scanDigitRun("12a", 0).has_value());
  EXPECT_FALSE(scanDigitRun("1_", 0).has_value());
  EXPECT_FALSE(scanDigitRun("x", 0).has_value());
}

TEST(LexerTest, WithoutSinkIllegalCharactersAreDropped) {
  // Here the lexer gets just a text and an arena. With no sink the "?" must be skipped without an
  // attempt to report it.
  AsmLexer lexer;
  AsmArena arena;
  lexer.text = "? nop";
  lexer.allocator = &arena;
  auto t = lexAsmToken(lexer);
  // Two layers are checked: the outer one says that lexing did not fail, the inner one that a
  // token was found.
  ASSERT_TRUE(t.has_value() && t->has_value());
  EXPECT_EQ((*t)->text, "NOP");
}

}  // namespace
}  // namespace mvn

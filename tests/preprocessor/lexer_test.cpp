/*
 * Checks the preprocessor's lexer by turning short texts into token streams and comparing them
 * with expected ones, in BASIC and in assembler mode. A large table covers the token kinds, while
 * separate tests drain the lexer by hand to look at the state it keeps: line count, file name, and
 * the records of illegal characters and invalid directives. One test switches to a second input
 * halfway, as an include does, and follows the return to the first. ppLex yields an empty result
 * at the end of the text, which is what ends each draining loop.
 */
#include <gtest/gtest.h>

#include "pp_test_util.h"

namespace mvn {
namespace {

using test::tokenStream;

struct StreamCase {
  std::string_view name;
  // Lexed as if it were a whole file, so a missing final newline is supplied as a token.
  std::string_view text;
  // True lexes the text as assembler, where ";" stays in the stream as a token and a hash starts a
  // directive only in the first column.
  bool asmMode;
  // The expected stream as KIND:text entries joined by one blank, with newlines written as
  // escapes. A SEPARATOR holds the blank itself, which is why two blanks follow its colon, or
  // three when the source has two.
  std::string_view tokens;
};

TEST(PpLexer, TokenStreams) {
  // Some rows show what is easy to miss. "1." gives the number 1 and a separate dot. A single "="
  // in an #if is illegal and leaves no token. The hash in "a #b" takes its blank along as " #". A
  // block comment still yields one newline for each line it spans, so line counts hold. After
  // #error the message is trimmed and no NEWLINE follows it. A continuation in source text keeps
  // its underscore, while in a macro body or a comment only the newline remains.
  const StreamCase cases[] = {
      {"empty text", "", false, ""},
      {"only a byte-order mark", "\xEF\xBB\xBF", false, ""},
      {"final newline added", "x", false, "ID:x NEWLINE:\\n"},
      {"basic statement", "PRINT a$, 10: GOTO 20\n", false,
       "ID:PRINT SEPARATOR:  ID:a$ COMMA:, SEPARATOR:  NUMBER:10 TOKEN:: SEPARATOR:  ID:GOTO SEPARATOR:  "
       "NUMBER:20 NEWLINE:\\n"},
      {"basic punctuation pairs and parentheses", "IF a<>b THEN c=f(1)>=2\n", false,
       "ID:IF SEPARATOR:  ID:a TOKEN:<> ID:b SEPARATOR:  ID:THEN SEPARATOR:  ID:c TOKEN:= ID:f LLP:( NUMBER:1 "
       "RRP:) TOKEN:>= NUMBER:2 NEWLINE:\\n"},
      {"numbers", "$FF 0FFh %101 101b 1.5e3 .5 1.\n", false,
       "NUMBER:$FF SEPARATOR:  NUMBER:0FFh SEPARATOR:  NUMBER:%101 SEPARATOR:  NUMBER:101b SEPARATOR:  "
       "NUMBER:1.5e3 SEPARATOR:  NUMBER:.5 SEPARATOR:  NUMBER:1 TOKEN:. NEWLINE:\\n"},
      {"string with doubled quote", "a = \"say \"\"hi\"\"\"\n", false,
       "ID:a SEPARATOR:  TOKEN:= SEPARATOR:  STRING:\"say \"\"hi\"\"\" NEWLINE:\\n"},
      {"comments dropped", "a ' note\nREM more\nb\n", false,
       "ID:a SEPARATOR:  NEWLINE:\\n NEWLINE:\\n ID:b NEWLINE:\\n"},
      {"comment continued with a backslash", "a ' c \\\nb\n", false, "ID:a SEPARATOR:  CONTINUE:\\n ID:b NEWLINE:\\n"},
      {"comment ending in crlf", "' c\r\nb\r\n", false, "NEWLINE:\\r\\n ID:b NEWLINE:\\r\\n"},
      {"comment without final newline", "' c", false, "NEWLINE:\\n"},
      {"define body comment continued", "#define X 1 ; c _\ny\n", true,
       "DEFINE:define ID:X SEPARATOR:  NUMBER:1 SEPARATOR:  CONTINUE:\\n ID:y NEWLINE:\\n"},
      {"REMARK is a word", "REMARK\n", false, "ID:REMARK NEWLINE:\\n"},
      {"rem right after a$ starts a comment", "a$rem x\n", false, "ID:a$ NEWLINE:\\n"},
      {"nested block comment", "a /' x /' y '/ z '/ b\n", false, "ID:a SEPARATOR:  SEPARATOR:  ID:b NEWLINE:\\n"},
      {"block comment newlines", "/' x\ny\n'/c\n", false, "NEWLINE:\\n NEWLINE:\\n ID:c NEWLINE:\\n"},
      {"continuation in source text", "a _\nb\n", false, "ID:a SEPARATOR:  CONTINUE:_\\n ID:b NEWLINE:\\n"},
      {"indented directive", "   #define X 1\n", false, "DEFINE:define ID:X SEPARATOR:  NUMBER:1 NEWLINE:\\n"},
      {"hash after text is a token", "a #b\n", false, "ID:a TOKEN: # ID:b NEWLINE:\\n"},
      {"directive words in any case", "#DEFINE A\n#Define B\n", false,
       "DEFINE:DEFINE ID:A NEWLINE:\\n DEFINE:Define ID:B NEWLINE:\\n"},
      {"unknown directive word", "#foo 1\n", false, "ID:foo NUMBER:1 NEWLINE:\\n"},
      {"line directive", "#line 10 \"x.bas\"\n", false, "LINE:line NUMBER:10 STRING:x.bas NEWLINE:\\n"},
      {"error message", "#error   two words  \nx\n", false, "ERROR:error TEXT:two words ID:x NEWLINE:\\n"},
      {"if operators", "#if a == 1 && (b != 2 || c <> d) >= e\n", false,
       "IF:if ID:a EQ:== NUMBER:1 AND:&& LLP:( ID:b NE:!= NUMBER:2 OR:|| ID:c NE:<> ID:d RRP:) GE:>= ID:e "
       "NEWLINE:\\n"},
      {"single equals in if is illegal", "#if a = 1\n", false, "IF:if ID:a NUMBER:1 NEWLINE:\\n"},
      {"pragma once in basic", "#pragma once\n", false, "PRAGMA:pragma ONCE:once NEWLINE:\\n"},
      {"pragma arguments", "#pragma push(explicit)\n#pragma x = \"y\"\n", false,
       "PRAGMA:pragma PUSH:push LP:( ID:explicit RP:) NEWLINE:\\n PRAGMA:pragma ID:x EQ:= STRING:\"y\" "
       "NEWLINE:\\n"},
      {"include once", "#include once \"a.bas\"\n#include <b.bas>\n", false,
       "INCLUDE:include ONCE:once STRING:\"a.bas\" NEWLINE:\\n INCLUDE:include FILENAME:b.bas NEWLINE:\\n"},
      {"include modifier", "#include [arch:zx48k] <x>\n", false,
       "INCLUDE:include LB:[ ID:arch CO:: ID:zx48k RB:] FILENAME:x NEWLINE:\\n"},
      {"function macro definition", "#define F(a, b) a##b #a\n", false,
       "DEFINE:define ID:F LP:( ID:a COMMA:, ID:b RP:) SEPARATOR:  ID:a PASTE:## ID:b SEPARATOR:  "
       "STRINGIZING:# ID:a NEWLINE:\\n"},
      {"macro body continuation keeps only the newline", "#define X a _\nb\n", false,
       "DEFINE:define ID:X SEPARATOR:  ID:a SEPARATOR:  CONTINUE:\\n ID:b NEWLINE:\\n"},
      {"no blank after macro name", "#define A+1\n", false, "DEFINE:define ID:A TOKEN:+ NUMBER:1 NEWLINE:\\n"},
      {"asm block passes hash lines", "asm\n ld a,(ix+1) ; c\n#if 1\nend asm\n", false,
       "TOKEN:asm NEWLINE:\\n SEPARATOR:  ID:ld SEPARATOR:  ID:a COMMA:, LLP:( ID:ix TOKEN:+ NUMBER:1 RRP:) "
       "SEPARATOR:  NEWLINE:\\n IF:if NUMBER:1 NEWLINE:\\n TOKEN:end asm NEWLINE:\\n"},
      {"error directive inside asm block", "asm\n#error no\nEND ASM\n", false,
       "TOKEN:asm NEWLINE:\\n ERROR:error TEXT:no TOKEN:END ASM NEWLINE:\\n"},
      {"asm text", "  ld a, (hl) ; load\n#include once <x.asm>\n", true,
       "SEPARATOR:   ID:ld SEPARATOR:  ID:a TOKEN:, SEPARATOR:  TOKEN:( ID:hl TOKEN:) SEPARATOR:  TOKEN:; "
       "TOKEN: load NEWLINE:\\n INCLUDE:include ONCE:once FILENAME:x.asm NEWLINE:\\n"},
      {"asm indented hash is no directive", "  #include x\n", true,
       "SEPARATOR:   TOKEN:# ID:include SEPARATOR:  ID:x NEWLINE:\\n"},
      {"asm character literals", "ld a,'x'\nex af,af'\n", true,
       "ID:ld SEPARATOR:  ID:a TOKEN:, TOKEN:'x' NEWLINE:\\n ID:ex SEPARATOR:  ID:af TOKEN:, ID:af TOKEN:' "
       "NEWLINE:\\n"},
      {"asm pragma once is a word", "#pragma once\n", true, "PRAGMA:pragma ID:once NEWLINE:\\n"},
      {"asm multi-line string", "db \"a\nb\"\n", true, "ID:db SEPARATOR:  STRING:\"a\\nb\" NEWLINE:\\n"},
      {"crlf newlines", "a\r\nb\r\n", false, "ID:a NEWLINE:\\r\\n ID:b NEWLINE:\\r\\n"},
  };
  for (const auto& c : cases) {
    // The row's name tells which case failed, since the texts alone are hard to recognise.
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(tokenStream(c.text, c.asmMode), c.tokens);
  }
}

TEST(PpLexer, LinesFollowNewlinesContinuationsAndMarkers) {
  PpLexer lexer = ppLexerInit("t", "a\nb _\nc\n#line 40 \"y.bas\"\nd\n", false);
  std::vector<std::pair<std::string, std::uint32_t>> seen;
  while (auto tok = ppLex(lexer))
    if (tok->kind == PpTokenKind::ID) seen.emplace_back(tok->text, tok->pos.line);
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 40}};
  EXPECT_EQ(seen, expected);
  // The marker also replaced the name "t" that the lexer was started with.
  EXPECT_EQ(lexer.fileName, "y.bas");
}

TEST(PpLexer, LineNumberTooLargeLeavesCount) {
  PpLexer lexer = ppLexerInit("t", "#line 99999999999\nx\n", false);
  std::uint32_t line = 0;
  while (auto tok = ppLex(lexer))
    if (tok->kind == PpTokenKind::ID) line = tok->pos.line;
  EXPECT_EQ(line, 2u);
}

TEST(PpLexer, RecordsIllegalCharactersAndInvalidDirectives) {
  PpLexer lexer = ppLexerInit("t", "a ? b\n#foo\n# 3 bar\n\x80\n\"\xC3\xA9\"\n", false);
  while (ppLex(lexer)) {
  }
  ASSERT_EQ(lexer.illegalChars.size(), 2u);
  EXPECT_EQ(lexer.illegalChars[0].character, '?');
  EXPECT_EQ(lexer.illegalChars[0].line, 1u);
  // Compared with 0x80 as a positive value, so the record must not hold the byte as a negative
  // char.
  EXPECT_EQ(lexer.illegalChars[1].character, 0x80);
  EXPECT_EQ(lexer.illegalChars[1].line, 4u);
  ASSERT_EQ(lexer.invalidDirectives.size(), 2u);
  EXPECT_EQ(lexer.invalidDirectives[0].name, "foo");
  // The record holds the word "bar" and not the 3 in front of it.
  EXPECT_EQ(lexer.invalidDirectives[1].name, "bar");
  EXPECT_EQ(lexer.invalidDirectives[1].line, 3u);
}

// The same #foo that BASIC mode records passes without a record in assembler mode.
TEST(PpLexer, AsmTextRecordsNoInvalidDirectives) {
  PpLexer lexer = ppLexerInit("t", "#foo\n", true);
  while (ppLex(lexer)) {
  }
  EXPECT_TRUE(lexer.invalidDirectives.empty());
}

TEST(PpLexer, SuspendedInputResumesWithEndfileMarker) {
  PpLexer lexer = ppLexerInit("main.bas", "#include \"x\"\nafter\n", false);
  std::string seen;
  bool pushed = false;
  while (auto tok = ppLex(lexer)) {
    seen += std::string(ppTokenKindName(tok->kind)) + ":" + std::string(tok->text) + "|";
    // Switches only once, at the name of the include.
    if (tok->kind == PpTokenKind::STRING && !pushed) {
      pushed = true;
      // The newline after the name is lexed before the switch, as the include does it.
      auto nl = ppLex(lexer);
      ASSERT_TRUE(nl);
      ppPushInput(lexer, "x.bas", "\xEF\xBB\xBFinner");
    }
  }
  EXPECT_EQ(seen, "INCLUDE:include|STRING:\"x\"|ID:inner|NEWLINE:\n|ENDFILE:#line 2 \"main.bas\"\n|ID:after|NEWLINE:\n|");
}

TEST(PpLexer, BoundsRecordsOfBinaryInput) {
  // 20000 illegal bytes exceed the limit, so the records stop growing at kPpMaxLexErrorRecords
  // while lexing itself runs on to the end.
  std::string junk(20000, '\x01');
  PpLexer lexer = ppLexerInit("t", junk, false);
  while (ppLex(lexer)) {
  }
  EXPECT_EQ(lexer.illegalChars.size(), kPpMaxLexErrorRecords);
}

TEST(PpLexer, EveryDirectiveWord) {
  // All sixteen directive words with the kind each must give when it directly follows the hash.
  const std::pair<std::string_view, PpTokenKind> words[] = {
      {"include", PpTokenKind::INCLUDE}, {"once", PpTokenKind::ONCE},     {"define", PpTokenKind::DEFINE},
      {"undef", PpTokenKind::UNDEF},     {"if", PpTokenKind::IF},         {"ifdef", PpTokenKind::IFDEF},
      {"ifndef", PpTokenKind::IFNDEF},   {"else", PpTokenKind::ELSE},     {"elif", PpTokenKind::ELIF},
      {"endif", PpTokenKind::ENDIF},     {"init", PpTokenKind::INIT},     {"line", PpTokenKind::LINE},
      {"require", PpTokenKind::REQUIRE}, {"pragma", PpTokenKind::PRAGMA}, {"error", PpTokenKind::ERROR},
      {"warning", PpTokenKind::WARNING},
  };
  for (const auto& [word, kind] : words) {
    SCOPED_TRACE(std::string(word));
    for (bool asmMode : {false, true}) {
      PpLexer lexer = ppLexerInit("t", "#" + std::string(word) + "\n", asmMode);
      auto tok = ppLex(lexer);
      ASSERT_TRUE(tok);
      EXPECT_EQ(tok->kind, kind);
      EXPECT_TRUE(lexer.invalidDirectives.empty());
    }
  }
}

TEST(PpTokenKindName, TableOrderAndPrintedNames) {
  EXPECT_EQ(ppTokenKindName(PpTokenKind::ID), "ID");
  EXPECT_EQ(ppTokenKindName(PpTokenKind::PRAGMA_ONCE), "ONCE");
  EXPECT_EQ(ppTokenKindName(PpTokenKind::ONCE), "ONCE");
  // The directive kinds fill the values 31 to 46 without a gap, sixteen in all. Inserting a kind
  // before them shifts these numbers.
  EXPECT_EQ(static_cast<int>(PpTokenKind::INCLUDE), 31);
  EXPECT_EQ(static_cast<int>(PpTokenKind::WARNING), 46);
  // WARNING has to stay the last kind, as the count is its value plus one.
  EXPECT_EQ(static_cast<std::size_t>(PpTokenKind::WARNING) + 1, kPpTokenKindCount);
  EXPECT_EQ(ppTokenKindName(PpTokenKind::WARNING), "WARNING");
  EXPECT_EQ(ppTokenKindName(PpTokenKind::STRINGIZING), "STRINGIZING");
}

}  // namespace
}  // namespace mvn

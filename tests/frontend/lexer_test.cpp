/*
 * Tests lexBasic by turning its tokens into one line of text and comparing that with the expected
 * line. lexAll collects tokens until the end, render names each kind and adds the text where the
 * kind carries one, and checkStreams runs a table of such pairs. A NameClassifier stands in for
 * the symbol table, since the kind of a name can depend on what it was declared as. Tests of line
 * numbers, offsets, file names and diagnostics build the lexer themselves, because the rendered
 * line does not show these.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frontend/lexer.h"

namespace mvn {
namespace {

// Keeps failure output readable and lets expected strings spell control bytes. A backslash is
// passed on as it is, so "\\n" in an expectation can stand for a line break or for a backslash
// followed by n.
std::string show(std::string_view text) {
  std::string out;
  // With a signed char, byte 0x8F would be negative and print as FFFFFF8F.
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 32 || c > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::vector<Token> lexAll(BasicLexer& lexer) {
  std::vector<Token> tokens;
  for (;;) {
    auto t = lexBasic(lexer);
    EXPECT_TRUE(t.has_value());
    // The end of the input is a success without a token, while a failure also records an
    // expectation before the tokens read so far are returned.
    if (!t || !*t) return tokens;
    tokens.push_back(std::move(**t));
  }
}

std::string render(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    out += tokenKindName(t.kind);
    // Depends on the order of the enum: kinds up to ERROR carry text worth comparing, and later
    // ones, the operators, say all by their name. NEWLINE is left out because its text can hold a
    // whole comment.
    if (t.kind <= TokenKind::ERROR && t.kind != TokenKind::NEWLINE) {
      out += ':';
      out += show(t.text);
    }
  }
  return out;
}

NameClassifier fakeTable(std::map<std::string, NameClass> names) {
  // The map is moved into the closure, so the classifier stays valid after fakeTable returns.
  // Names not listed are unknown.
  return [names = std::move(names)](std::string_view name) {
    auto it = names.find(std::string(name));
    return it == names.end() ? NameClass::unknown : it->second;
  };
}

std::string lexText(std::string_view text, NameClassifier classifier = {}) {
  BasicLexer lexer(text, std::move(classifier));
  return render(lexAll(lexer));
}

struct StreamCase {
  const char* text;
  const char* tokens;
};

void checkStreams(const std::vector<StreamCase>& cases, const NameClassifier& classifier = {}) {
  for (const StreamCase& c : cases) EXPECT_EQ(lexText(c.text, classifier), c.tokens) << "input: " << show(c.text);
}

// "x = " keeps the number away from the line start, where it would be a label. "0b101" is no
// prefix form: "0b" is a binary zero with its suffix, and 101 follows. Values are held as doubles,
// so $FFFFFFFFFFFFFFFF, 2^64 - 1, rounds up to 18446744073709551616. BIN without digits gives 0,
// or no token at the end of the text.
TEST(BasicLexer, Numbers) {
  checkStreams({
      {"x = $1F", "ID:x EQ NUMBER:31"},
      {"x = 1Fh", "ID:x EQ NUMBER:31"},
      {"x = 0x1F", "ID:x EQ NUMBER:31"},
      {"x = 0X1f", "ID:x EQ NUMBER:31"},
      {"x = 37o", "ID:x EQ NUMBER:31"},
      {"x = %11111", "ID:x EQ NUMBER:31"},
      {"x = 11111b", "ID:x EQ NUMBER:31"},
      {"x = BIN 11111", "ID:x EQ NUMBER:31"},
      {"x = bin", "ID:x EQ"},
      {"x = BIN y", "ID:x EQ NUMBER:0 ID:y"},
      {"x = 0b101", "ID:x EQ NUMBER:0 NUMBER:101"},
      {"x = 0x", "ID:x EQ NUMBER:0 ID:x"},
      {"x = 1e3", "ID:x EQ NUMBER:1000"},
      {"x = .5", "ID:x EQ NUMBER:0.5"},
      {"x = 1E-3", "ID:x EQ NUMBER:0.001"},
      {"x = 1.", "ID:x EQ NUMBER:1 DOT"},
      {"x = 2.50", "ID:x EQ NUMBER:2.5"},
      {"x = 1e400", "ID:x EQ NUMBER:inf"},
      {"x = 1e", "ID:x EQ NUMBER:1 ID:e"},
      {"x = 1e+", "ID:x EQ NUMBER:1 ID:e PLUS"},
      {"x = 0.1", "ID:x EQ NUMBER:0.1"},
      {"x = 1e20", "ID:x EQ NUMBER:100000000000000000000"},
      {"x = $FFFFFFFFFFFFFFFF", "ID:x EQ NUMBER:18446744073709551616"},
      {"x = $", "ID:x EQ ERROR:$"},
  });
}

// A number that opens a line is a label if its value is whole, so 10.0 and 1e1 both give 10 while
// 10.5 stays a number. A name that opens a line is a label if ":" or ":=" follows and it is not
// reserved. A line reached through a continuation does not count as a new line, nor does the part
// after a ":".
TEST(BasicLexer, LineNumbersAndLabels) {
  checkStreams({
      {"10 PRINT 1", "LABEL:10 ID:PRINT NUMBER:1"},
      {"  010 PRINT", "LABEL:10 ID:PRINT"},
      {"10.0 PRINT", "LABEL:10 ID:PRINT"},
      {"1e1 PRINT", "LABEL:10 ID:PRINT"},
      {"10.5 PRINT", "NUMBER:10.5 ID:PRINT"},
      {"PRINT 10", "ID:PRINT NUMBER:10"},
      {"x _\n10", "ID:x NUMBER:10"},
      {"1\n2\n", "LABEL:1 NEWLINE LABEL:2 NEWLINE"},
      {"loop1:", "LABEL:loop1 CO"},
      {"  loop1 :", "LABEL:loop1 CO"},
      {"x := 1", "LABEL:x WEQ NUMBER:1"},
      {"GOTO a: b:", "ID:GOTO ID:a CO ID:b CO"},
      {"PRINT:", "ID:PRINT CO"},
      {"print_: x", "LABEL:print_ CO ID:x"},
  });
}

// The suffix is left off for the lookup: a$ is an array because a is, yet the token keeps "a$".
// Dotted names are looked up whole, as "m.a". A routine name before ":" is a call and not a label,
// whereas an array name can still be a label.
TEST(BasicLexer, IdentifiersAgainstTheSymbolTable) {
  NameClassifier table = fakeTable({{"a", NameClass::array}, {"f", NameClass::routine}, {"m.a", NameClass::array}});
  checkStreams(
      {
          {"a a$ a%", "ARRAY_ID:a ARRAY_ID:a$ ARRAY_ID:a%"},
          {"x = a&", "ID:x EQ ARRAY_ID:a BAND"},
          {"x = m.a", "ID:x EQ ARRAY_ID:m.a"},
          {"x = m.b.c$", "ID:x EQ ID:m.b.c$"},
          {"f:", "ID:f CO"},
          {"a:", "LABEL:a CO"},
          {"g:", "LABEL:g CO"},
          {"x = a.", "ID:x EQ ARRAY_ID:a DOT"},
          {"x.1", "ID:x NUMBER:0.1"},
      },
      table);
}

TEST(BasicLexer, KeywordsTakeTheirUpperCaseName) {
  checkStreams({
      {"Print PRINT print", "ID:PRINT ID:PRINT ID:PRINT"},
      {"chr$ Chr CHR$ inkey$ str$", "ID:CHR ID:CHR ID:CHR ID:INKEY ID:STR"},
      {"x$ = y%", "ID:x$ EQ ID:y%"},
  });
  // Too long to be a keyword, so it keeps its own lower-case spelling.
  std::string longName(64, 'p');
  EXPECT_EQ(lexText(longName), "ID:" + longName);
}

// The longest operator wins, so "<<" is one SHL and not two LT. An unknown character becomes an
// ERROR token and lexing goes on behind it.
TEST(BasicLexer, OperatorsAndPunctuation) {
  checkStreams({
      {"<< >> := => >= <= <>", "SHL SHR WEQ RIGHTARROW GE LE NE"},
      {"! & ( ) * + , - . / : ; < = > @ ^ { | } ~",
       "BNOT BAND LP RP MUL PLUS COMMA MINUS DOT DIV CO SC LT EQ GT ADDRESSOF POW LBRACE BOR RBRACE BXOR"},
      {"a ? b", "ID:a ERROR:? ID:b"},
      {"a \\ b", "ID:a ERROR:\\ ID:b"},
  });
}

// A comment to the end of the line becomes part of the NEWLINE token, so the line still ends. REM
// needs a blank or line break after it; at the very end of the text it is an ID. Block comments
// nest, so the first "'/" in "/' b /' c '/ d '/" closes just the inner one. A continuation removes
// the line break, but "_y" is a name.
TEST(BasicLexer, CommentsAndContinuations) {
  checkStreams({
      {"x ' note\ny", "ID:x NEWLINE ID:y"},
      {"x REM note\ny", "ID:x NEWLINE ID:y"},
      {"x rem\ty\nz", "ID:x NEWLINE ID:z"},
      {"REM\nx", "NEWLINE ID:x"},
      {"remark", "ID:remark"},
      {"REM", "ID:REM"},
      {"x = 1 _\n+ 2", "ID:x EQ NUMBER:1 PLUS NUMBER:2"},
      {"x = 1 \\  ' why\n+ 2", "ID:x EQ NUMBER:1 PLUS NUMBER:2"},
      {"x = 1 _ REM why\n+ 2", "ID:x EQ NUMBER:1 PLUS NUMBER:2"},
      {"x = _y", "ID:x EQ ID:_y"},
      {"a /' b /' c '/ d '/ e", "ID:a ID:e"},
      {"a /' b\n\n", "ID:a"},
      {"a\r\nb", "ID:a NEWLINE ID:b"},
  });
}

// Two block characters give one byte from 0x80: "'." is 0x80 + 2 + 4 = 0x86. A letter from a to u,
// in either case, gives 0x90 plus its place, so u is 0x90 + 20 = 0xA4, and "\v" stays as written.
// "\#" takes three decimal digits; 300 does not fit a byte and gives an ERROR before the string.
// Letters in braces do depend on case: {i9} and {I1} differ, and {P3} is left unchanged.
TEST(BasicLexer, StringEscapes) {
  checkStreams({
      {R"("abc")", "STRC:abc"},
      {R"("a""b")", "STRC:a\"b"},
      {R"("\\")", "STRC:\\"},
      {R"("\*")", "STRC:\\x7F"},
      {R"("\::")", "STRC:\\x8F"},
      {R"("\  ")", "STRC:\\x80"},
      {R"("\'.")", "STRC:\\x86"},
      {R"("\.:")", "STRC:\\x8D"},
      {R"("\a\U\u")", "STRC:\\x90\\xA4\\xA4"},
      {R"("\v")", "STRC:\\v"},
      {R"("\#065")", "STRC:A"},
      {R"("\#300")", "ERROR:\\ STRC:#300"},
      {R"("\#06")", "STRC:\\#06"},
      {R"("\{p3}")", "STRC:\\x11\\x03"},
      {R"("\{i9}\{f1}\{b0}")", "STRC:\\x10\\x09\\x12\\x01\\x13\\x00"},
      {R"("\{vi}\{vn}\{v1}\{v0}")", "STRC:\\x14\\x01\\x14\\x00\\x14\\x01\\x14\\x00"},
      {R"("\{I1}\{B0}")", "STRC:\\x0F\\x01\\x0E\\x00"},
      {R"("\{P3}\{f2}")", "STRC:\\{P3}\\{f2}"},
      {"\"a\nb\"", "STRC:a\\nb"},
      {"\"' REM\"", "STRC:' REM"},
  });
}

// The block is one token holding the raw text between the two markers. An "end asm" inside a
// comment or a quoted string does not close it.
TEST(BasicLexer, AsmBlocks) {
  checkStreams({
      {"asm\n ld a, 1 ; END ASM here\nend asm", "ASM:\\n ld a, 1 ; END ASM here\\n"},
      {"ASM\n db \"end asm\"\nEnd  Asm\nx", "ASM:\\n db \"end asm\"\\n NEWLINE ID:x"},
      {"x = asmy", "ID:x EQ ID:asmy"},
  });
  std::string text = "x\nasm\n nop\n#line 40 \"inc.bas\"\n nop\nend asm\ny";
  BasicLexer lexer(text);
  auto tokens = lexAll(lexer);
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[2].kind, TokenKind::ASM);
  // The line is that of the opening word, but the column and both offsets below belong to the
  // closing "end asm".
  EXPECT_EQ(tokens[2].line, 2u);
  EXPECT_EQ(tokens[2].text, "\n nop\n#line 40 \"inc.bas\"\n nop\n");
  EXPECT_EQ(tokens[2].column, 1u);
  EXPECT_EQ(tokens[2].start, text.find("end asm"));
  EXPECT_EQ(tokens[2].end, text.find("end asm") + 7);
  EXPECT_EQ(tokens[4].line, 42u);
  EXPECT_EQ(lexer.fileName, "inc.bas");
}

// "#" opens such a line only in the first column; after a blank it is an ERROR. Here numbers keep
// their spelling (007), strings keep their backslashes, and "a1" splits into a name and a number.
// An unclosed quote is an ERROR token and does not run on to the next line.
TEST(BasicLexer, HashLines) {
  checkStreams({
      {"#pragma x\ny", "ID:pragma ID:x NEWLINE ID:y"},
      {" #pragma x", "ERROR:# ID:pragma ID:x"},
      {"#init \"r1\"", "ID:init STRC:r1"},
      {"#pragma opt = 2 (PRINT)", "ID:pragma ID:opt EQ NUMBER:2 LP ID:PRINT RP"},
      {"#require \"a\\n.asm\"", "ID:require STRC:a\\n.asm"},
      {"#pragma 007 \"x", "ID:pragma NUMBER:007 ERROR:\" ID:x"},
      {"#pragma a1", "ID:pragma ID:a NUMBER:1"},
  });
}

// "#line" leaves no token and sets the number of the line that follows. Columns count from 1 and
// start again after each line break, including one within a string.
TEST(BasicLexer, PositionsAndLineMarkers) {
  std::string text = "#line 10 \"main.bas\"\nx  = \"a\nb\"\n#line 3\n  y";
  BasicLexer lexer(text);
  auto tokens = lexAll(lexer);
  ASSERT_EQ(render(tokens), "ID:x EQ STRC:a\\nb NEWLINE ID:y");
  EXPECT_EQ(tokens[0].line, 10u);
  EXPECT_EQ(tokens[0].column, 1u);
  EXPECT_EQ(tokens[1].column, 4u);
  EXPECT_EQ(tokens[2].line, 11u);  // the closing quote's line
  EXPECT_EQ(tokens[2].column, 2u);
  // The start points at the closing quote, in step with the line and column above.
  EXPECT_EQ(tokens[2].start, text.find("b\"") + 1);
  EXPECT_EQ(tokens[3].line, 11u);
  EXPECT_EQ(tokens[4].line, 3u);
  EXPECT_EQ(tokens[4].column, 3u);
  EXPECT_EQ(lexer.fileName, "main.bas");
}

TEST(BasicLexer, NewlineCarriesTheLineItEnds) {
  BasicLexer lexer("a\nREM\nb");
  auto tokens = lexAll(lexer);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[1].line, 1u);
  EXPECT_EQ(tokens[2].line, 2u);
  EXPECT_EQ(tokens[2].text, "REM\n");
  EXPECT_EQ(tokens[3].line, 3u);
}

struct UnterminatedCase {
  const char* text;
  const char* tokens;
  // Where the construct opens, although the lexer has read to the end of the text by the time it
  // reports.
  std::uint32_t line;
  const char* message;
};

// The open construct swallows the rest of the input and gives no token, so the z after the open
// string is never seen.
TEST(BasicLexer, UnterminatedConstructsAreReportedAtTheirOpeningLine) {
  const UnterminatedCase cases[] = {
      {"x = 1\ny = \"abc\n\nz", "ID:x EQ NUMBER:1 NEWLINE ID:y EQ", 2, "Unterminated string literal"},
      {"x\n\nasm\n nop\n", "ID:x NEWLINE NEWLINE", 3, "Unterminated ASM block (missing END ASM)"},
      {"x\n/' a /' b '/\n", "ID:x NEWLINE", 2, "Unterminated block comment"},
  };
  for (const UnterminatedCase& c : cases) {
    DiagnosticSink sink;
    BasicLexer lexer(c.text, {}, &sink);
    // Copied into the diagnostic, so it has to be set before lexing starts.
    lexer.fileName = "prog.bas";
    EXPECT_EQ(render(lexAll(lexer)), c.tokens);
    ASSERT_EQ(sink.diagnostics().size(), 1u) << c.text;
    EXPECT_EQ(sink.diagnostics()[0].text, c.message);
    EXPECT_EQ(sink.diagnostics()[0].pos.line, c.line);
    EXPECT_EQ(sink.diagnostics()[0].file, "prog.bas");
    EXPECT_EQ(sink.diagnostics()[0].kind, DiagnosticKind::error);
    // Asking again at the end reports nothing more.
    auto again = lexBasic(lexer);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->has_value());
    EXPECT_EQ(sink.diagnostics().size(), 1u);
  }
}

// These need 65 bits: 1 and sixteen zeros in hexadecimal is 2^64, one more than the largest value
// accepted. The number still comes out, as 0, so that the parser finds an operand.
TEST(BasicLexer, OversizedRadixNumbersAreReported) {
  const char* cases[] = {"$10000000000000000", "10000000000000000h", "0x10000000000000000",
                         "2000000000000000000000o", "%1" "0000000000000000000000000000000000000000000000000000000000000000",
                         "BIN 1" "0000000000000000000000000000000000000000000000000000000000000000"};
  for (const char* text : cases) {
    DiagnosticSink sink;
    std::string line = std::string("x = ") + text;
    BasicLexer lexer(line, {}, &sink);
    EXPECT_EQ(render(lexAll(lexer)), "ID:x EQ NUMBER:0") << text;
    ASSERT_EQ(sink.diagnostics().size(), 1u) << text;
    // The message quotes the literal with its prefix or suffix, but BIN is a separate word and is
    // not part of it.
    std::string literal = std::string(text).substr(std::string(text).starts_with("BIN ") ? 4 : 0);
    EXPECT_EQ(sink.diagnostics()[0].text, "Numeric literal '" + literal + "' is too large (more than 64 bits)");
  }
}

// Mixes arbitrary bytes with characters that open strings, comments, numbers and ASM blocks, so
// that many texts get past the first token. About a third of the bytes are arbitrary.
TEST(BasicLexer, RandomBytesNeverCrash) {
  std::mt19937 rng(12345);
  const std::string alphabet = "\"\\#'/_:$%.0123456789abehoxABEHOX \t\n\r{}()asmendASMEND;REMrem";
  for (int round = 0; round < 400; ++round) {
    std::string text;
    std::size_t length = rng() % 300;
    for (std::size_t i = 0; i < length; ++i)
      text += (rng() % 3 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    DiagnosticSink sink;
    NameClassifier table = fakeTable({{"a", NameClass::array}, {"s", NameClass::routine}});
    BasicLexer lexer(text, table, &sink);
    std::uint32_t lastStart = 0;
    std::size_t count = 0;
    for (;;) {
      auto t = lexBasic(lexer);
      ASSERT_TRUE(t.has_value());
      if (!*t) break;
      const Token& tok = **t;
      ASSERT_LE(tok.end, text.size());
      ASSERT_LE(tok.start, tok.end);
      ASSERT_GE(tok.column, 1u);
      // Tokens may not run backwards in the text: each ends no earlier than the previous one
      // started.
      ASSERT_GE(tok.end, lastStart);
      lastStart = tok.start;
      // An endless run of tokens at one position would fail here instead of hanging the test.
      ASSERT_LE(++count, text.size() + 1) << "the lexer must make progress";
    }
  }
}

}  // namespace
}  // namespace mvn

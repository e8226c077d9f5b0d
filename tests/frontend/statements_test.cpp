/*
 * Runs short BASIC programs through the statement parser and compares the rendered statements and
 * the diagnostics, word for word and in order. Table tests go through expectPrograms, which builds
 * a fixture per case, lets an optional setup declare names, and calls run(). The other tests keep
 * their fixture so that they can look at symbols, layouts, options or module records afterwards.
 * Many cases are wrong on purpose: they pin down how much of a program survives an error as well
 * as the message. Where a statement list is empty, the text was either dropped or needs no code.
 */
#include <gtest/gtest.h>

#include "statement_text.h"

namespace mvn {
namespace {

using Lines = std::vector<std::string>;

// One program with its expected outcome. The statements are in the form stmtText gives, joined by
// single spaces, and the messages carry the line number in front.
struct ProgramCase {
  const char* text;
  const char* statements;
  Lines messages;
};

// Each case gets its own fixture, so names, options and messages cannot leak from one case into
// the next. The checks are EXPECTs, so one failing case does not hide those after it.
void expectPrograms(const std::vector<ProgramCase>& cases, void (*setup)(ProgramFixture&) = nullptr) {
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.text);
    ProgramFixture f(c.text);
    // Setup has to run between construction and run(): the symbol table exists by then, but only
    // the first two tokens have been lexed.
    if (setup) setup(f);
    ProgramResult r = f.run();
    EXPECT_EQ(r.statements, c.statements);
    EXPECT_EQ(r.messages, c.messages);
  }
}

TEST(StatementDispatch, LinesLabelsAndSeparators) {
  expectPrograms({
      {"", "", {}},
      {"CLS : : CLS\n", "(CLS) (CLS)", {}},
      {"10 CLS\n20\n", "10 (CLS) 20", {}},
      {"start: CLS\n", "start (CLS)", {}},
      {"CLS 5\nCLS\n", "(CLS) (CLS)", {"1: [E343] Syntax Error. Unexpected token '5.0' <NUMBER>"}},
      {"CLS : 5 = 1 : CLS\nCLS", "(CLS)", {"1: [E343] Syntax Error. Unexpected token '5.0' <NUMBER>"}},
      {"BORDER 2\n", "(BORDER 2:ubyte)", {}},
      {"\"s\" = 1\n", "", {"1: [E343] Syntax Error. Unexpected token 's' <STRC>"}},
  });
}

// Hash lines yield no statements. #init takes a bare or a quoted name, and requiring the same file
// twice records it once.
TEST(StatementDispatch, HashLines) {
  ProgramFixture f("#require \"lib.asm\"\n#init name\n#init \"na.me\"\n#require \"lib.asm\"\nCLS\n");
  ProgramResult r = f.run();
  EXPECT_EQ(r.statements, "(CLS)");
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(f.ctx.requiredFiles, (std::vector<std::string_view>{"lib.asm"}));
}

TEST(StatementDispatch, EnableBreakAddsOneCheckPerLine) {
  ProgramFixture f("CLS : CLS\n\nCLS\n");
  // Set before run(), because the checks are added while parsing.
  f.ctx.options.enable_break = true;
  EXPECT_EQ(f.run().statements, "(CLS) (CLS) (CHKBREAK 1:uinteger) (CLS) (CHKBREAK 3:uinteger)");
}

TEST(StatementDispatch, AsmAnnotations) {
  auto setup = [](ProgramFixture& f) {
    f.declare("x", TypeCode::ubyte);
    // A constant is needed to show that READ and OUT refuse it with different messages, E182 and
    // E183.
    f.declare("k", TypeCode::ubyte, SymbolClass::const_);
  };
  // A RETURN annotation needs an enclosing FUNCTION and must name its declared type exactly: ubyte
  // inside an INTEGER function is E180, although the value would fit. The function itself survives
  // that error.
  expectPrograms(
      {
          {"asm\nnop\nend asm ; READ x ; OUT x\n", "(asm)", {}},
          {"asm\nnop\nend asm ; READ y\n", "", {"3: [E181] Undeclared identifier \"y\""}},
          {"asm\nnop\nend asm ; OUT k\n", "", {"3: [E183] 'k' is not a scalar or array variable"}},
          {"asm\nnop\nend asm ; READ k\n", "", {"3: [E182] 'k' is not a variable, function, or label"}},
          {"asm\nnop\nend asm ; WRITE x\n", "", {"3: [E343] Syntax Error. Unexpected token 'WRITE' <ID>"}},
          {"asm\nnop\nend asm ; RETURN ubyte\n", "", {"3: [E179] 'RETURN' clause is only valid inside a FUNCTION"}},
          {"FUNCTION f AS UBYTE\nasm\nnop\nend asm ; RETURN ubyte\nEND FUNCTION\n", "(func f)", {}},
          {"FUNCTION f AS INTEGER\nasm\nnop\nend asm ; RETURN ubyte\nEND FUNCTION\n",
           "(func f)",
           {"4: [E180] 'RETURN ubyte' doesn't match the declared return type 'integer' of FUNCTION 'f'"}},
      },
      setup);
}

// Inline assembly is spliced into the whole program's text: END, an unbalanced
// PROC or ENDP, or a label of the runtime library's own would break the program
// around the block, so each is an error at its line; the same words elsewhere
// on a line (an operand, a comment, "END ASM" itself) are not.
TEST(StatementDispatch, AsmLinesThatWouldBreakTheProgram) {
  const std::string end = "END inside an ASM block would end the whole program's assembly; the block ends with END ASM";
  // Starts with the quote that closes the label name, since the cases put the label in front of
  // it.
  const std::string clash = "' clashes with the runtime library: labels that begin with .core. are its own";
  expectPrograms({
      {"asm\nEND\nend asm\n", "(asm)", {"2: " + end}},
      {"asm\n  nop\n  end ; here\nend asm\n", "(asm)", {"3: " + end}},
      {"asm\nhere: END\nend asm\n", "(asm)", {"2: " + end}},
      {"asm\n PROC\n nop\nend asm\n", "(asm)", {"2: PROC without its ENDP in this ASM block"}},
      {"asm\n PROC\n PROC\n ENDP\nend asm\n", "(asm)", {"2: PROC without its ENDP in this ASM block"}},
      {"asm\n ENDP\nend asm\n", "(asm)", {"2: ENDP without a PROC in this ASM block"}},
      {"asm\n.core.__MEM_FREE:\n ret\nend asm\n", "(asm)", {"2: Label '.core.__MEM_FREE" + clash}},
      {"asm\n PROC\n LOCAL x\nx: jp END_here ; END\n ENDP\n call .core.__MEM_FREE\n ld a, \"END;\"\nend asm\n",
       "(asm)",
       {}},
      {"asm\n\t.core.MINE: nop\nend asm\n", "(asm)", {"2: Label '.core.MINE" + clash}},
  });
}

// None of the 3000 IFs is closed, so this covers nesting and end of text together. The messages
// are left unchecked; what matters is that the parse returns and that the depth counter and loop
// stack are unwound.
TEST(StatementDispatch, NestingIsBounded) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "IF 1 THEN\n";
  ProgramFixture f(text);
  auto program = parseProgram(f.p);
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(f.p.statementDepth, 0u);
  EXPECT_TRUE(f.p.loopStack.empty());
}

// Assignments are told apart by what the name on the left stands for: a plain variable, a string
// with a slice, an array, an array element or a sub. Names are looked up without their $ suffix,
// so s$ finds s and t$ is shown as t.
TEST(Assignment, Forms) {
  // The lambda captures nothing, which lets it convert to the plain function pointer
  // expectPrograms takes.
  auto setup = [](ProgramFixture& f) {
    f.declare("s", TypeCode::string);
    f.declare("c", TypeCode::ubyte, SymbolClass::const_);
    // The arrays differ so that copying can be tested: a and b share an element type, while w does
    // not.
    f.declareArray("a", TypeCode::ubyte, {3});
    f.declareArray("b", TypeCode::ubyte, {3});
    f.declareArray("w", TypeCode::integer, {3});
    f.declareArray("t$", TypeCode::string, {5});
    f.declareRoutine("mysub", SymbolKind::sub, std::nullopt);
  };
  // A single string index is a slice of one character, so s$(3) becomes 3 to 3, and an open end
  // becomes 65534. For a string array the slice may follow in its own brackets or as the last
  // index, with the same tree. In "mysub (1) + 2, 3" the bracket opens the first argument and not
  // the argument list, so the arguments are 3 and 3. An undeclared x takes its type from the value
  // in "LET x = 1", but in "x = x + 1" the read comes first and makes it float.
  expectPrograms(
      {
          {"LET x = 1\n", "(LET x 1:ubyte)", {"1: [W100] Using default implicit type 'ubyte' for 'x'"}},
          {"x = x + 1\n", "(LET x (PLUS x 1.0:float))", {"1: [W100] Using default implicit type 'float' for 'x'"}},
          {"s$(2 TO 4) = \"ab\"\n", "(LETSUBSTR s 2:ubyte 4:ubyte \"ab\")", {}},
          {"s$(3) = \"x\"\n", "(LETSUBSTR s 3:ubyte 3:ubyte \"x\")", {}},
          {"s$(2 TO) = \"x\"\n", "(LETSUBSTR s 2:ubyte 65534:uinteger \"x\")", {}},
          {"s$(1, 2) = \"x\"\n", "", {"1: [E196] Accessing string with too many indexes."}},
          {"s$() = \"x\"\n", "", {"1: [E197] Accessing string with no index."}},
          {"a = b\n", "(ARRAYCOPY a b)", {}},
          {"a = w\n", "", {"1: [E192] Arrays must have the same element type"}},
          {"a = 5\n", "", {"1: [E193] Invalid assignment. Variable a() is an array"}},
          {"c = 1\n", "", {"1: [E013] Cannot assign a value to 'c'. It's not a variable"}},
          {"a(1) = 2\n", "(LETARRAY (element a [1:uinteger]) 2:ubyte)", {}},
          {"mysub 1, 2\n", "(CALL (call mysub [1:ubyte 2:ubyte]))", {}},
          {"mysub(1, 2)\n", "(CALL (call mysub [1:ubyte 2:ubyte]))", {}},
          {"mysub (1) + 2, 3\n", "(CALL (call mysub [3:ubyte 3:ubyte]))", {}},
          {"t$(2)(1 TO 3) = \"abc\"\n", "(LETARRAYSUBSTR (element t [2:uinteger]) 1:integer 3:integer \"abc\")", {}},
          {"t$(2, 1 TO 3) = \"abc\"\n", "(LETARRAYSUBSTR (element t [2:uinteger]) 1:integer 3:integer \"abc\")", {}},
          {"t$(2, 4) = \"x\"\n", "(LETARRAYSUBSTR (element t [2:uinteger]) 4:integer 4:integer \"x\")", {}},
          {"s$(1 TO 2) = 5\n", "(LETSUBSTR s 1:ubyte 2:ubyte 5:ubyte)", {"1: [E194] Expected a 'string' type expression"}},
      },
      setup);
}

TEST(Control, Loops) {
  // Warnings leave the tree as written: WHILE 0 keeps its body, and a FOR from 10 to 1 is still
  // built. Only the errors that break the structure, such as a missing WEND or a wrong NEXT name,
  // remove the loop.
  expectPrograms({
      {"DO : LOOP\n", "(DO_LOOP)", {"1: [W] Infinite empty loop"}},
      {"DO : CLS : LOOP UNTIL x\n", "(DO_UNTIL x { (CLS) } 0:ubyte)",
       {"1: [W100] Using default implicit type 'float' for 'x'"}},
      {"DO\nLOOP WHILE 1\n", "(DO_WHILE 1:ubyte { } 0:ubyte)",
       {"2: [W110] Condition is always True", "2: [W130] Empty loop"}},
      {"WHILE 0\nCLS\nWEND\n", "(WHILE 0:ubyte { (CLS) })", {"1: [W110] Condition is always False"}},
      {"WHILE 0\nCLS\nEND WHILE\n", "(WHILE 0:ubyte { (CLS) })", {"1: [W110] Condition is always False"}},
      {"WHILE 0\nCLS\n", "", {"1: [W110] Condition is always False", "1: [E010] WHILE loop not closed"}},
      {"DO\n100 LOOP\n", "(DO_LOOP { 100 })", {}},
      {"FOR i = 1 TO 3 : CLS : NEXT i\n", "(FOR i 1:ubyte 3:ubyte 1:ubyte { (CLS) })", {}},
      {"FOR i = 1 TO 3\nNEXT I\n", "", {"2: [E356] Wrong NEXT variable name"}},
      {"FOR i = 10 TO 1\nNEXT\n", "(FOR i 10:ubyte 1:ubyte 1:ubyte { })",
       {"1: [W] FOR start value is greater than end. This FOR loop is useless"}},
      {"FOR i = 1 TO 3\n", "", {"1: [E009] FOR without NEXT"}},
      {"EXIT FOR\n", "", {"1: [E357] EXIT or CONTINUE must be inside a loop"}},
      {"DO\nEXIT NEXT\nLOOP\n", "(DO_LOOP)", {"2: [E358] Expected WHILE, FOR or DO after EXIT/CONTINUE",
                                                "1: [W] Infinite empty loop"}},
      {"DO\nEXIT FOR\nCONTINUE DO\nLOOP\n", "(DO_LOOP { (CONTINUE_DO) })", {"2: [E359] Matching loop not found"}},
  });
}

// A closing word with no open block is an error of its own line only, and parsing goes on with the
// next. Statements before it on the same line are lost with it, as in "CLS : LOOP UNTIL 1", while
// those on earlier lines stay. In the last case the first WEND closes the loop properly, so only
// the second is reported.
TEST(Control, ClosingWordsWithoutTheirBlock) {
  expectPrograms({
      {"CLS\nNEXT i\n", "(CLS)", {"2: [E361] Syntax Error. NEXT without FOR"}},
      {"WEND\nCLS\n", "(CLS)", {"1: [E361] Syntax Error. WEND without WHILE"}},
      {"CLS : LOOP UNTIL 1\n", "", {"1: [E361] Syntax Error. LOOP without DO"}},
      {"ELSE\n", "", {"1: [E361] Syntax Error. ELSE without IF"}},
      {"ELSEIF 1 THEN\n", "", {"1: [E361] Syntax Error. ELSEIF without IF"}},
      {"WHILE 1\nCLS\nWEND\nWEND\n", "(WHILE 1:ubyte { (CLS) })",
       {"1: [W110] Condition is always True", "4: [E361] Syntax Error. WEND without WHILE"}},
  });
}

TEST(Routines, EndOfTextInsideARoutineNamesIt) {
  expectPrograms({
      {"CLS\nSUB s()\nCLS\n", "(CLS)",
       {"4: [E341] Syntax Error. Unexpected end of file: SUB 's' opened at line 2 has no END SUB"}},
      {"FUNCTION f() AS UBYTE\nRETURN 1\n", "",
       {"3: [E341] Syntax Error. Unexpected end of file: FUNCTION 'f' opened at line 1 has no END FUNCTION"}},
      {"TYPE t\nx AS UBYTE\nEND TYPE\nCONSTRUCTOR t(v AS UBYTE)\nthis.x = v\n", "",
       {"6: [E341] Syntax Error. Unexpected end of file: CONSTRUCTOR 't' opened at line 4 has no END CONSTRUCTOR"}},
  });
}

// The third child of an IF tells its forms apart. A one-line IF without ELSE has none, an IF
// closed by END IF without ELSE has nop, and ELSEIF puts a nested IF there, with a single END IF
// closing the whole chain.
TEST(Control, IfForms) {
  auto setup = [](ProgramFixture& f) {
    f.declare("a", TypeCode::ubyte);
    f.declare("b", TypeCode::ubyte);
  };
  // In a one-line IF, the rest of the line after ELSE belongs to the else part, so both CLS land
  // there. Errors in a body come in two strengths. "CLS 5" leaves a token where the line should
  // end, which fails the whole IF, so the next CLS and the END IF are read at top level. In "CLS :
  // 5" a separate statement fails, which costs only that statement and leaves the block standing.
  expectPrograms(
      {
          {"IF a THEN CLS\nCLS\n", "(IF a { (CLS) }) (CLS)", {}},
          {"IF a THEN CLS ELSE CLS : CLS\n", "(IF a { (CLS) } { (CLS) (CLS) })", {}},
          {"IF a THEN CLS : END IF\n", "(IF a { (CLS) } nop)", {}},
          {"IF a THEN :\nCLS\n", "(IF a { }) (CLS)", {}},
          {"IF a THEN\nCLS\nELSEIF b\nCLS\nCLS\nELSE\nCLS\nEND IF\n",
           "(IF a { (CLS) } (IF b { (CLS) (CLS) } { (CLS) }))", {}},
          {"IF a THEN\nCLS\nENDIF\n", "(IF a { (CLS) } nop)", {}},
          {"IF a THEN\nCLS\n", "", {"3: [E355] Syntax Error. Expected END IF"}},
          // A failed IF leaves its END IF to be read as a statement of its own.
          {"IF a THEN\nCLS\nELSEIF b THEN CLS\nEND IF\n", "",
           {"3: [E343] Syntax Error. Unexpected token 'CLS' <CLS>",
            "4: [E343] Syntax Error. Unexpected token 'IF' <IF>"}},
          {"IF a THEN\nCLS 5\nCLS\nEND IF\n", "(CLS)",
           {"2: [E343] Syntax Error. Unexpected token '5.0' <NUMBER>",
            "4: [E343] Syntax Error. Unexpected token 'IF' <IF>"}},
          {"IF a THEN\nCLS : 5\nCLS\nEND IF\n", "(IF a { (CLS) (CLS) } nop)",
           {"2: [E343] Syntax Error. Unexpected token '5.0' <NUMBER>"}},
      },
      setup);
}

// Labels may be used before the line that defines them. The selector of ON is converted to ubyte,
// shown as (ubyte n), because the undeclared n becomes a float. A GOSUB inside a SUB is refused,
// but the routine around it is kept with an empty body.
TEST(Control, Jumps) {
  expectPrograms({
      {"GO TO 100\nGOTO 100\n100 CLS\n", "(GOTO 100) (GOTO 100) 100 (CLS)", {}},
      {"GO FOO 100\n100\n", "(GOSUB 100) 100", {}},
      {"ON n GOSUB 10, 20\n10\n20\n", "(ON_GOSUB (ubyte n) 10 20) 10 20",
       {"1: [W100] Using default implicit type 'float' for 'n'"}},
      {"SUB s\nGOSUB 10\nEND SUB\n", "(func s)", {"2: [E178] GOSUB not allowed within SUB or FUNCTION"}},
  });
}

// A trailing comma does two things: it adds a PRINT_COMMA item and, like a semicolon, suppresses
// the line end. AT and INK become items in the print list, in the order written.
TEST(PrintAndReturn, Forms) {
  auto setup = [](ProgramFixture& f) { f.declare("x", TypeCode::ubyte); };
  // RETURN is judged by where it stands. Outside a routine it may not carry a value, in a SUB it
  // may not either, and in a FUNCTION it must, with a string for a string type and a number for a
  // numeric one. A refused RETURN is dropped while its routine stays, so these cases still give
  // (func ...).
  expectPrograms(
      {
          {"PRINT\n", "(PRINT)", {}},
          {"PRINT x;\n", "(PRINT x ;)", {}},
          {"PRINT x,\n", "(PRINT x (PRINT_COMMA) ;)", {}},
          {"PRINT ,,x\n", "(PRINT (PRINT_COMMA) (PRINT_COMMA) x)", {}},
          {"PRINT AT 1, 2; x\n", "(PRINT (PRINT_AT 1:ubyte 2:ubyte) x)", {}},
          {"PRINT INK 2; x\n", "(PRINT (INK_TMP 2:ubyte) x)", {}},
          {"PRINT AT 1\n", "", {"1: [E342] Unexpected end of line"}},
          {"RETURN\n", "(RETURN)", {}},
          {"RETURN 5\n", "", {"1: [E170] Syntax Error: Returning value out of FUNCTION"}},
          {"FUNCTION f AS UBYTE\nRETURN\nEND FUNCTION\n", "(func f)",
           {"2: [E175] Syntax Error: Function must RETURN a value."}},
          {"SUB s\nRETURN x\nEND SUB\n", "(func s)", {"2: [E171] Syntax Error: SUBs cannot return a value"}},
          {"FUNCTION f AS INTEGER\nRETURN \"a\"\nEND FUNCTION\n", "(func f)",
           {"2: [E174] Type Error: Function must return a numeric value, not a string"}},
          {"FUNCTION f AS STRING\nRETURN 1\nEND FUNCTION\n", "(func f)",
           {"2: [E173] Type Error: Function must return a string, not a numeric value"}},
      },
      setup);
}

// Operands are converted to the type the statement works with, whatever the literal looks like: 10
// is a ubyte for PLOT, an integer for DRAW and would be a byte for CIRCLE. ERROR stores one less
// than the number written, so ERROR 1 holds 0.
TEST(Devices, Statements) {
  // POKE stores a ubyte unless a type is named first, and its brackets are optional. Attributes
  // such as INK come first in a PLOT and must end with a semicolon; in the tree they move behind
  // the coordinates. A third DRAW operand selects the separate DRAW3 statement.
  expectPrograms({
      {"STOP\n", "(STOP 8:ubyte)", {}},
      {"ERROR 1\n", "(ERROR 0:ubyte)", {}},
      {"ERROR\n", "", {"1: [E342] Unexpected end of line"}},
      {"RANDOMIZE\n", "(RANDOMIZE 0:ulong)", {}},
      {"POKE (16384, 1)\n", "(POKE 16384:uinteger 1:ubyte)", {}},
      {"POKE UINTEGER, 16384, 1000\n", "(POKE 16384:uinteger 1000:uinteger)", {}},
      {"PLOT INK 2; 10, 20\n", "(PLOT 10:ubyte 20:ubyte (INK_TMP 2:ubyte))", {}},
      {"PLOT INK 2, 10, 20\n", "", {"1: [E343] Syntax Error. Unexpected token ',' <COMMA>"}},
      {"DRAW 10, 20, 3\n", "(DRAW3 10:integer 20:integer 3.0:float)", {}},
      {"CIRCLE 1, 2, 3\n", "(CIRCLE 1:byte 2:byte 3:byte)", {}},
  });
}

TEST(Pragmas, OptionsAndStacks) {
  ProgramFixture f(
      "#pragma explicit = true\n#pragma push(explicit)\n#pragma explicit = Off\n#pragma pop(explicit)\n"
      "#pragma pop(strict)\n#pragma push(org)\n#pragma zxnext = 1\n#pragma nope = 1\n"
      "#pragma array_base = \"x\"\n#pragma org = 70000\n#pragma default_implicit_type = Float\n"
      "#pragma default_implicit_type = float\n#pragma keep(kk)\n#pragma bool_short_circuit = 2\n");
  ProgramResult r = f.run();
  EXPECT_EQ(r.statements, "");
  EXPECT_EQ(r.messages, (Lines{
                            "5: [E005] Cannot pop option 'strict': option stack is empty",
                            "6: [W300] Ignoring unknown pragma 'org'",
                            "7: [W301] Pragma option 'zxnext' is CLI-only, ignoring",
                            "8: [W300] Ignoring unknown pragma 'nope'",
                            "9: [E004] Invalid value 'x' for pragma option 'array_base'",
                            "10: [E004] Invalid value '70000' for pragma option 'org'",
                            "11: [E004] Invalid value 'Float' for pragma option 'default_implicit_type'",
                        }));
  EXPECT_TRUE(f.ctx.options.explicit_);
  EXPECT_TRUE(f.ctx.options.bool_short_circuit);
  EXPECT_EQ(f.ctx.options.default_implicit_type, TypeCode::float_);
  // The name kk is declared nowhere, so keep has to create its symbol as well as mark it.
  AstNode* kept = lookupSymbol(f.ctx.symbols, "kk");
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->symbol().kept);
}

TEST(Pragmas, BoolValues) {
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"On", true}, {"YES", true}, {"1", true}, {"2", true}, {"+", true},
      {"0", false}, {"OFF", false}, {"-", false}, {"maybe", std::nullopt},
  };
  // The optional matters in this comparison: an unknown word gives nullopt, which is not equal to
  // false, so callers can tell "off" from "not a boolean".
  for (const auto& [text, value] : cases) EXPECT_EQ(parseBoolValue(text), value) << text;
}

// The tables cover tape statements and DATA with its readers. LOAD and SAVE come down to a name,
// an address and a length; for a variable these are its address and its size, as with the 5 bytes
// of the float fl.
TEST(Data, Statements) {
  auto setup = [](ProgramFixture& f) {
    f.declare("fl", TypeCode::float_);
    f.declareArray("a", TypeCode::ubyte, {3});
  };
  // CODE without numbers gives 0 and 0. READ with more than one target becomes a block with one
  // READ per target, in order. An array can be read by element but not as a whole. DATA inside a
  // routine is refused, yet the routine remains.
  expectPrograms(
      {
          {"LOAD \"x\" CODE\n", "(LOAD \"x\" 0:ubyte 0:ubyte)", {}},
          {"LOAD \"x\" CODE 32768, 100\n", "(LOAD \"x\" 32768:uinteger 100:uinteger)", {}},
          {"LOAD \"x\" ANYWORD\n", "(LOAD \"x\" 16384:uinteger 6912:uinteger)", {}},
          {"LOAD \"x\"\n", "", {"1: [E342] Unexpected end of line"}},
          {"SAVE \"x\" screen$\n", "", {"1: [E188] Expected SCREEN$"}},
          {"SAVE 1 CODE 0, 10\n", "", {"1: [E187] Expected string argument for SAVE"}},
          {"SAVE \"x\" DATA fl\n", "(SAVE \"x\" (ADDR:uinteger fl) 5:ubyte)", {}},
          {"SAVE \"x\" DATA a()\n", "(SAVE \"x\" (ADDR:uinteger a) 6:ubyte)", {}},
          {"RESTORE\n", "(RESTORE)", {}},
          {"RESTORE 100\n100\n", "(RESTORE 100) 100", {}},
          {"READ a\n", "", {"1: [E185] Cannot read 'a'. It's an array"}},
          {"READ fl, a(2)\n", "{ (READ fl) (READ (element a [2:uinteger])) }", {}},
          {"SUB s\nDATA 1, 2\nEND SUB\n", "(func s)", {"2: [E184] DATA not allowed within Functions nor Subs"}},
      },
      setup);
}

// Each DATA line forms a block of its own with a numbered label. An item that is not constant,
// such as n * 2, cannot be stored as a value and becomes a hidden routine instead.
TEST(Data, BlocksAndHiddenRoutines) {
  ProgramFixture f("DATA 1, 2, \"x\"\nDATA n * 2\nDATA 3\n");
  ProgramResult r = f.run();
  // An ASSERT, because the lines below index into the blocks.
  ASSERT_EQ(f.ctx.dataBlocks.size(), 3u);
  EXPECT_EQ(f.ctx.dataBlocks[0].items.size(), 3u);
  EXPECT_EQ(f.ctx.dataBlocks[0].label->symbol().name, ".DATA.__DATA__0");
  EXPECT_EQ(f.ctx.dataBlocks[2].label->symbol().name, ".DATA.__DATA__2");
  ASSERT_EQ(f.ctx.dataBlocks[1].items.size(), 1u);
  EXPECT_TRUE(f.ctx.dataBlocks[1].items[0].isRoutine);
  EXPECT_EQ(f.ctx.dataBlocks[1].items[0].node->symbol().name, "__DATA__FUNCPTR__0");
  // The label is already the one for the next DATA line: three blocks use 0 to 2, so it ends in 3.
  EXPECT_EQ(f.ctx.currentDataLabel, ".DATA.__DATA__3");
  // The hidden routine for n * 2 must not leave its scope open.
  EXPECT_EQ(f.ctx.symbols.scopes.size(), 1u);
}

// A failed bound does not fail the DIM: the array is still declared, with the bounds that were
// good. That gives 0 for a(5 TO 3) and 1 for a(2, "S"), where only the second bound is bad.
TEST(Declarations, DimAndConst) {
  // An integer variable is needed as a value that is known but not constant, for DIM, CONST and
  // AT.
  auto setup = [](ProgramFixture& f) { f.declare("y", TypeCode::integer); };
  // An upper bound alone starts at 0, so a(2) needs 3 initial values and a row of m(1, 2) needs 3
  // as well; {4, 5} is therefore reported both for differing from the first row and for its size.
  // The literal with twenty nines must not wrap round: it still counts as greater than 2. A scalar
  // with a constant initializer yields no statement, while DIM x = y becomes a LET that runs in
  // place.
  expectPrograms(
      {
          {"DIM a(10)\n", "(dim a 1)", {"1: [W100] Using default implicit type 'float' for 'a'"}},
          {"DIM a(1 TO 3, 1 TO 2) AS UBYTE\n", "(dim a 2)", {}},
          {"DIM a(-1 TO 3) AS UBYTE\n", "(dim a 0)", {"1: [E264] Array bounds must be greater than 0"}},
          {"DIM a(5 TO 3) AS UBYTE\n", "(dim a 0)", {"1: [E265] Lower array bound must be less or equal to upper one"}},
          // The bound's own line, also when the bound ends its line.
          {"DIM a(5 TO 3)\n", "(dim a 0)",
           {"1: [E265] Lower array bound must be less or equal to upper one",
            "1: [W100] Using default implicit type 'float' for 'a'"}},
          {"DIM a(2, \"S\") AS UBYTE\n", "(dim a 1)", {"1: [E313] Cannot convert string to a value. Use VAL() function"}},
          {"DIM a(99999999999999999999 TO 2) AS UBYTE\n", "(dim a 0)",
           {"1: [E265] Lower array bound must be less or equal to upper one"}},
          {"DIM a(2) AS UBYTE => {1, 2, 3}\n", "(dim a 1)", {}},
          {"DIM a(2) AS UBYTE => {1, 2}\n", "", {"1: [E110] Mismatched vector size. Expected 3 elements, got 2."}},
          {"DIM a(2) AS UBYTE => {{1}, {2}, {3}}\n", "", {"1: [E108] Unexpected extra vector dimensions. It should be 1"}},
          {"DIM m(1, 2) AS UBYTE => {{1, 2, 3}, {4, 5}}\n", "",
           {"1: [E111] All rows must have the same number of elements",
            "1: [E110] Mismatched vector size. Expected 3 elements, got 2."}},
          {"DIM s(2) AS STRING => {\"a\", \"b\", \"c\"}\n", "", {"1: [E021] Cannot initialize array of type string"}},
          {"DIM x AS INTEGER = 5\n", "", {}},
          {"DIM x AS INTEGER = y\n", "(LET x y)", {}},
          {"CONST c = 5\n", "", {"1: [W100] Using default implicit type 'ubyte' for 'c'"}},
          {"CONST c\n", "", {"1: [E114] Constants must be initialized."}},
          {"CONST c = y\n", "", {"1: [E008] Initializer expression is not constant."}},
          {"DIM a, b = 1\n", "", {"1: [E112] Initialized variables must be declared one by one."}},
          {"DIM DYNAMIC x AS UBYTE\n", "", {"1: [E100] DYNAMIC/STATIC is only valid on an array DIM"}},
          {"DIM print AS UBYTE\n", "", {"1: [E343] Syntax Error. Unexpected token 'PRINT' <PRINT>"}},
          {"DIM v AS UBYTE AT y\n", "", {"1: [E011] Address must be a numeric constant expression"}},
          {"REDIM b(5)\n", "", {"1: [E105] REDIM 'b': not a declared array"}},
          {"ERASE q\n", "", {"1: [E107] ERASE 'q': not a declared array"}},
      },
      setup);
}

// The rejected REDIM of the STATIC array is dropped and the one for a goes through. ERASE with a
// list becomes a block with one item per name, and a repeated name is kept twice.
TEST(Declarations, RedimAndErase) {
  ProgramFixture f("DIM STATIC s(3) AS UBYTE\nDIM a(3) AS UBYTE\nREDIM s(20)\nREDIM PRESERVE a(20)\nERASE a, a\n");
  ProgramResult r = f.run();
  EXPECT_EQ(r.statements, "(dim s 1) (dim a 1) (redim a preserve) { (erase a) (erase a) }");
  EXPECT_EQ(r.messages, (Lines{"3: [E106] STATIC array 's' cannot be REDIM'd"}));
}

// A DECLARE yields no statement; the later definition does. The definition must agree with it in
// result and parameter types, while a changed parameter name is just a warning.
TEST(Routines, HeadersAndBodies) {
  // A routine with a bad header, or with an error that breaks its body, is skipped as a whole: in
  // the SUB with a return type, the CLS inside it does not surface and only the one after END SUB
  // does. After a mismatched END the skip runs on to the next END SUB, so SUB t is lost too. As in
  // an IF, "CLS 5" loses the function while "CLS : 5 = 1" loses one statement.
  expectPrograms({
      {"FUNCTION f\nEND FUNCTION\n", "(func f)", {"1: [W100] Using default implicit type 'float' for 'f'"}},
      {"SUB s AS INTEGER\nCLS\nEND SUB\nCLS\n", "(CLS)", {"1: [E126] SUBs cannot have a return type definition"}},
      {"SUB s\nEND FUNCTION\nSUB t\nEND SUB\nCLS\n", "(CLS)", {"2: [E127] Mismatched END"}},
      {"SUB FASTCALL s(a AS UBYTE, b AS UBYTE)\nEND SUB\n", "(func s)",
       {"1: [W160] SUB 's' declared as FASTCALL with 2 parameters", "1: [W150] Parameter 'a' is never used",
        "1: [W150] Parameter 'b' is never used"}},
      {"DECLARE FUNCTION f(a AS INTEGER) AS BYTE\nFUNCTION f(b AS INTEGER) AS BYTE\nRETURN b\nEND FUNCTION\n",
       "(func f)", {"2: [W] Parameter 'a' in function 'f' has been renamed to 'b'"}},
      {"DECLARE FUNCTION f(a AS INTEGER) AS BYTE\nFUNCTION f(b AS LONG) AS BYTE\nEND FUNCTION\nCLS\n", "(CLS)",
       {"2: [E016] Function 'f' (previously declared at 1) parameter mismatch"}},
      {"DECLARE FUNCTION f AS BYTE\nFUNCTION f AS INTEGER\nEND FUNCTION\nCLS\n", "(CLS)",
       {"2: [E015] Function 'f' (previously declared at 1) type mismatch"}},
      {"DECLARE FUNCTION f AS BYTE\nDECLARE FUNCTION f AS BYTE\n", "",
       {"2: [E017] duplicated declaration for function 'f'"}},
      {"SUB PRINT\nEND SUB\nCLS\n", "(CLS)", {"1: [E343] Syntax Error. Unexpected token 'PRINT' <PRINT>"}},
      {"FUNCTION f AS UBYTE\nCLS 5\nCLS\nEND FUNCTION\nCLS\n", "(CLS)",
       {"2: [E343] Syntax Error. Unexpected token '5.0' <NUMBER>"}},
      {"FUNCTION f AS UBYTE\nCLS : 5 = 1\nCLS\nEND FUNCTION\n", "(func f)",
       {"2: [E343] Syntax Error. Unexpected token '5.0' <NUMBER>"}},
  });
}

TEST(Routines, ParameterLayout) {
  ProgramFixture f("SUB s(a AS BYTE, b AS FLOAT, BYREF c AS LONG, m() AS INTEGER)\nEND SUB\n");
  (void)f.run();
  // The routine's own scope is closed by now, but its symbol remains in the global one.
  AstNode* s = lookupSymbol(f.ctx.symbols, "s");
  ASSERT_NE(s, nullptr);
  const ParamListNode& params = s->symbol().func().params->as<ParamListNode>();
  ASSERT_EQ(params.params.size(), 4u);
  // Parameters take whole pairs of bytes. The byte a takes 2, so b starts at 2; the float b takes
  // 6, so c starts at 8; the reference c takes 2 whatever its type, so m starts at 10. With 2 more
  // for m the total is 12.
  EXPECT_EQ(params.params[0]->symbol().var().offset, 0u);
  EXPECT_EQ(params.params[1]->symbol().var().offset, 2u);
  EXPECT_EQ(params.params[2]->symbol().var().offset, 8u);
  EXPECT_EQ(params.params[3]->symbol().array().offset, 10u);
  // An array is passed by reference even without the word BYREF.
  EXPECT_TRUE(params.params[3]->symbol().array().byRef);
  EXPECT_EQ(params.byteSize, 12u);
  EXPECT_EQ(f.ctx.symbols.scopes.size(), 1u);
  EXPECT_TRUE(f.p.functionStack.empty());
}

// Errors in a parameter list differ in their effect. A mandatory parameter after an optional one
// is reported, but the SUB is kept and still warns about unused parameters. The others here drop
// the SUB with its body, which leaves only the CLS after END SUB.
TEST(Routines, ParameterErrors) {
  expectPrograms({
      {"SUB s(BYVAL m() AS UBYTE)\nEND SUB\nCLS\n", "(CLS)", {"1: [E129] Cannot pass array by value"}},
      {"SUB s(m() AS UBYTE = 0)\nEND SUB\nCLS\n", "(CLS)", {"1: [E257] Cannot define default value for array parameter"}},
      {"SUB s(a AS UBYTE = 1, b AS UBYTE)\nEND SUB\n", "(func s)",
       {"1: [E014] Can't declare mandatory param 'b' after optional param 'a'", "1: [W150] Parameter 'a' is never used",
        "1: [W150] Parameter 'b' is never used"}},
      {"SUB s(a AS UBYTE, a AS UBYTE)\nEND SUB\nCLS\n", "(CLS)",
       {"1: [E317] Duplicated parameter \"a\" (previous one at test.bas:1)"}},
      {"SUB s(Print AS UBYTE)\nEND SUB\nCLS\n", "(CLS)", {"1: [E343] Syntax Error. Unexpected token 'PRINT' <PRINT>"}},
  });
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// A module shows up as the block of its body, so { } means a kept module without statements.
// Whatever comes second loses: a CLS after the module is dropped, and after a CLS the modules are
// dropped instead. The line reported is that of the item that broke the rule.
TEST(Modules, OneModulePerFileAndPrivacy) {
  // Inside a module, errors act as in a routine: "CLS 5" drops the module, while "CLS : 5 = 1"
  // drops one statement. A USE with a qualified path is reported and leaves the module standing.
  expectPrograms({
      {"MODULE m\nDIM x AS UBYTE\nEND MODULE\nCLS\n", "{ }",
       {"4: [E115] A file declaring MODULE 'm' may not contain anything else at top level"}},
      {"CLS\nMODULE m\nCLS\nEND MODULE\nMODULE n\nEND MODULE\n", "(CLS)",
       {"2: [E115] A file declaring MODULE 'm' may not contain anything else at top level",
        "5: [E115] A file declaring MODULE 'n' may not contain anything else at top level"}},
      {"MODULE m\nEND MODULE\nMODULE n\nEND MODULE\n", "{ }",
       {"3: [E116] This file already declares MODULE 'm' -- only one MODULE per file is allowed"}},
      {"PRIVATE\n", "", {"1: [E124] PRIVATE/PUBLIC is only allowed inside a MODULE"}},
      // The module is dropped, but its name stays recorded for the file.
      {"MODULE m\nCLS 5\nCLS\nEND MODULE\nMODULE n\nEND MODULE\n", "",
       {"2: [E343] Syntax Error. Unexpected token '5.0' <NUMBER>",
        "5: [E116] This file already declares MODULE 'm' -- only one MODULE per file is allowed"}},
      {"MODULE m\nCLS : 5 = 1\nCLS\nEND MODULE\n", "{ (CLS) (CLS) }",
       {"2: [E343] Syntax Error. Unexpected token '5.0' <NUMBER>"}},
      {"MODULE m\nFROM m USE a.b\nEND MODULE\n", "{ }",
       {"2: [E360] Syntax Error. Expected a plain member name after USE, not a qualified path"}},
  });
}

// Two fixtures stand for two files of one program. The first defines a module with a nested one,
// and the second imports from it under another file name.
TEST(Modules, NestingNamespacesAndImports) {
  ProgramFixture f(
      "MODULE m\nMODULE inner\nEND MODULE\nDIM hidden AS UBYTE\nPUBLIC\nDIM shown AS UBYTE\nEND MODULE\n");
  ProgramResult r = f.run();
  EXPECT_EQ(r.messages, Lines{});
  ASSERT_EQ(f.ctx.moduleBlocks.size(), 2u);
  // Blocks are recorded when they close, so the inner module comes first although it opens second.
  EXPECT_EQ(f.ctx.moduleBlocks[0].ns, "_m.inner");
  EXPECT_FALSE(f.ctx.moduleBlocks[0].topLevel);
  EXPECT_EQ(f.ctx.moduleBlocks[1].ns, "_m");
  EXPECT_TRUE(f.ctx.moduleBlocks[1].topLevel);
  // PUBLIC changes the privacy only until END MODULE, after which the outer state is back.
  EXPECT_TRUE(f.ctx.privacyStack.empty());
  EXPECT_FALSE(f.ctx.currentPrivate);
  EXPECT_EQ(f.ctx.symbols.scopes.size(), 1u);

  // Another file of the same program uses the module.
  ProgramFixture g("#line 1 \"main.bas\"\nFROM m USE shown, shown\nFROM m USE hidden\n");
  // The symbol belongs to the first fixture. It can be shared with g because f is declared earlier
  // and so destroyed later. The at() call throws if the module was not declared globally.
  auto* module = f.ctx.symbols.scopes.front()->exact.at("m");
  (void)scopeDeclare(*g.ctx.symbols.scopes.front(), g.arena, "m", module);
  ProgramResult used = g.run();
  // The first shown is imported and the repeat is refused. The name hidden was declared before
  // PUBLIC, where a module's members are private by default.
  EXPECT_EQ(used.messages, (Lines{"1: [E239] 'shown' is already declared or imported in this scope",
                                  "2: [E231] 'hidden' is private and cannot be accessed from here"}));
}

TEST(Modules, DuplicateNameKeepsTheBody) {
  ProgramFixture f("MODULE m\nEND MODULE\n");
  f.declare("m", TypeCode::ubyte);
  ProgramResult r = f.run();
  EXPECT_EQ(r.messages, (Lines{"1: [E243] Duplicate module name 'm', previously defined at 1"}));
  // The name clash must not lose the module's contents, so its block is still recorded.
  EXPECT_EQ(f.ctx.moduleBlocks.size(), 1u);
}

// Fields are packed in order of declaration without padding.
TEST(Records, Layout) {
  ProgramFixture f("TYPE p\nx AS UBYTE\ny AS INTEGER\ns AS STRING\nf AS FLOAT\na(3) AS INTEGER\nEND TYPE\n");
  ProgramResult r = f.run();
  EXPECT_EQ(r.messages, Lines{});
  RecordType* t = f.ctx.symbols.scopes.front()->types.at("p");
  ASSERT_EQ(t->fields.size(), 5u);
  // The sizes are 1 for UBYTE, 2 for INTEGER, 2 for STRING and 5 for FLOAT, so a begins at 10. Its
  // upper bound 3 means 4 elements of 2 bytes, which makes the record 18 bytes long.
  const std::uint32_t offsets[] = {0, 1, 3, 5, 10};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(t->fields[i].offset, offsets[i]) << i;
  EXPECT_EQ(t->fields[4].count, 4u);
  EXPECT_EQ(t->size, 18u);
}

// A TYPE refused for its name is not skipped, so its END TYPE is read as a statement and gives a
// second error. Field names are compared with their case, so x and X can live together, but type
// names are not, so T clashes with t.
TEST(Records, Errors) {
  // The bound 4294967295 is a whole number but still refused: counting from 0 it would mean
  // 4294967296 elements, more than 32 bits can hold. A CONSTRUCTOR for an unknown type is skipped
  // with its body. One that is not the last member is reported at the member after it and is still
  // built.
  expectPrograms({
      {"TYPE Print\nEND TYPE\n", "",
       {"1: [E119] 'PRINT' is a reserved word and cannot be used as a TYPE name",
        "2: [E343] Syntax Error. Unexpected token 'TYPE' <TYPE>"}},
      {"TYPE t\nx AS UBYTE\nx AS UBYTE\nX AS UBYTE\nEND TYPE\n", "", {"3: [E122] Duplicate field 'x' in TYPE 't'"}},
      {"TYPE t\na(2.5) AS UBYTE\nb(4294967295) AS UBYTE\nEND TYPE\n", "",
       {"2: [E117] Array field bound must be a non-negative integer constant",
        "3: [E117] Array field bound must be a non-negative integer constant"}},
      {"TYPE t\nx AS UBYTE\nEND TYPE\nTYPE T\nEND TYPE\n", "", {"4: [E123] TYPE 'T' is already declared"}},
      {"CONSTRUCTOR q\nCLS\nEND CONSTRUCTOR\nCLS\n", "(CLS)", {"1: [E128] 'q' is not a declared TYPE"}},
      {"SUB s\nTYPE t\nEND SUB\n", "(func s)",
       {"2: [E118] TYPE...END TYPE is not allowed inside a FUNCTION or SUB"}},
      {"TYPE t\nx AS UBYTE\nCONSTRUCTOR\nEND CONSTRUCTOR\ny AS UBYTE\nEND TYPE\nCLS\n", "(func t) (CLS)",
       {"5: [E121] A CONSTRUCTOR must be the last member of a TYPE...END TYPE block"}},
  });
}

// A constructor is a function with the type's name that returns the record it fills. The text has
// no RETURN, so the parser has to add one.
TEST(Records, ConstructorReturnsThis) {
  ProgramFixture f("TYPE t\nx AS UBYTE\nCONSTRUCTOR(v AS UBYTE)\nthis.x = v\nEND CONSTRUCTOR\nEND TYPE\n");
  ProgramResult r = f.run();
  EXPECT_EQ(r.messages, Lines{});
  EXPECT_EQ(r.statements, "(func t)");
  // Finds the constructor and not the type, since types are kept in a table of their own in the
  // scope.
  AstNode* ctor = lookupSymbol(f.ctx.symbols, "t");
  ASSERT_NE(ctor, nullptr);
  EXPECT_EQ(stmtText(ctor->symbol().func().body),
            "{ (LETFIELD (field this +0:ubyte) v) (RETURN t this) }");
  EXPECT_EQ(f.ctx.symbols.scopes.size(), 1u);
  EXPECT_TRUE(f.p.functionStack.empty());
}

// The record is replaced by POISON instead of dropping the PRINT, so the items after it are still
// parsed and checked.
TEST(Records, PrintingAWholeRecord) {
  ProgramFixture f("TYPE pt\nx AS UBYTE\nEND TYPE\nDIM q AS pt\nPRINT q; q.x\n");
  ProgramResult r = f.run();
  EXPECT_EQ(r.statements, "(PRINT POISON (field q +0:ubyte))");
  EXPECT_EQ(r.messages, (Lines{"5: [E177] A whole record value cannot be printed"}));
}

// Covers fields within fields, copying a whole record, and an array of records inside a record.
TEST(Records, Assignments) {
  ProgramFixture f(
      "TYPE pt\nx AS UBYTE\nEND TYPE\nTYPE other\ny AS UBYTE\nEND TYPE\nTYPE box\nc AS pt\nlist(3) AS pt\nEND TYPE\n"
      "DIM r AS box\nDIM q AS pt\nDIM o AS other\n"
      "r.c.x = 1\nr.c = q\nr.c = o\nr.list(2).x = 5\n");
  ProgramResult r = f.run();
  // In box, c is at 0 and takes 1 byte, so list begins at 1. The fixed offsets of r.c.x are folded
  // into one access, but an index needs a step of its own: first element 2 of list, then x at 0
  // within it. The copy from o is missing because its type differs, even though both records hold
  // one ubyte.
  EXPECT_EQ(r.statements,
            "(LETFIELD (field r +0:ubyte) 1:ubyte) (RECORDCOPY (field r +0:record) q) "
            "(LETFIELD (field (field r +1:record [2:uinteger]) +0:ubyte) 5:ubyte)");
  EXPECT_EQ(r.messages, (Lines{"16: [E191] Type mismatch in record assignment"}));
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

TEST(Pragmas, ExplicitAndByrefTakeEffectForTheTextThatFollows) {
  ProgramFixture f("#pragma explicit = true\nx = 1\n#pragma default_byref = on\nSUB s(a AS UBYTE, BYVAL b AS UBYTE)\n"
                   "a = b\nEND SUB\n");
  ProgramResult r = f.run();
  // Checks the first message alone, so later warnings about the SUB do not matter here.
  EXPECT_EQ(r.messages.front(), "2: [E302] Undeclared variable \"x\"");
  AstNode* s = lookupSymbol(f.ctx.symbols, "s");
  ASSERT_NE(s, nullptr);
  const NodeList& params = s->symbol().func().params->as<ParamListNode>().params;
  ASSERT_EQ(params.size(), 2u);
  EXPECT_TRUE(params[0]->symbol().var().byRef);
  EXPECT_FALSE(params[1]->symbol().var().byRef);
}

// A type and a SUB cannot share a name, and a record cannot be passed with BYVAL; both errors drop
// the SUB. When the definition leaves out the result type, it takes the one from its DECLARE, so
// there is no warning about an implicit type.
TEST(Routines, MoreHeaders) {
  expectPrograms({
      {"TYPE t\nEND TYPE\nSUB t\nEND SUB\nCLS\n", "(CLS)", {"3: [E125] 't' is a TYPE; only a CONSTRUCTOR may share its name"}},
      {"TYPE t\nEND TYPE\nSUB s(BYVAL r AS t)\nEND SUB\nCLS\n", "(CLS)",
       {"3: [E130] Cannot pass a record by value -- records are always passed by reference"}},
      {"DECLARE FUNCTION f(x AS UBYTE) AS BYTE\nFUNCTION f(x AS UBYTE)\nRETURN x\nEND FUNCTION\n", "(func f)", {}},
      {"ON n GOSUB 10\nSUB s\nON n GOSUB 10\nEND SUB\n10\n", "(ON_GOSUB (ubyte n) 10) (func s) 10",
       {"1: [W100] Using default implicit type 'float' for 'n'"}},
  });
}

// A statement on the same line as ELSE gets a block of its own inside the else block, hence the
// double braces. EXIT WHILE may look past an inner FOR to the loop it names.
TEST(Control, MoreIfAndLoopForms) {
  auto setup = [](ProgramFixture& f) { f.declare("a", TypeCode::ubyte); };
  // STEP 0 is warned about when the start lies below the end, as in 1 TO 10, but not for 5 TO 5.
  // The last two cases repeat the two strengths of error for loops: a stray token loses the loop,
  // a bad statement only itself.
  expectPrograms(
      {
          {"IF a THEN\nCLS\nELSE CLS\nEND IF\n", "(IF a { (CLS) } { { (CLS) } })", {}},
          {"IF 1 THEN CLS\n", "(IF 1:ubyte { (CLS) })", {"1: [W110] Condition is always True"}},
          {"IF 0.5 THEN CLS\n", "(IF 0.5:fixed { (CLS) })", {"1: [W110] Condition is always False"}},
          {"WHILE a\nFOR i = 1 TO 2\nEXIT WHILE\nNEXT\nWEND\n",
           "(WHILE a { (FOR i 1:ubyte 2:ubyte 1:ubyte { (EXIT_WHILE) }) })", {}},
          {"FOR i = 1 TO 10 STEP 0\nNEXT\n", "(FOR i 1:ubyte 10:ubyte 0:ubyte { })",
           {"1: [W] STEP value is 0 and FOR might loop forever"}},
          {"FOR i = 5 TO 5 STEP 0\nNEXT\n", "(FOR i 5:ubyte 5:ubyte 0:ubyte { })", {}},
          // A failed FOR leaves its NEXT behind, closing no loop.
          {"FOR i = 1 TO 3\nCLS 5\nNEXT\n", "",
           {"2: [E343] Syntax Error. Unexpected token '5.0' <NUMBER>", "3: [E361] Syntax Error. NEXT without FOR"}},
          {"DO\nCLS : 5 = 1\nCLS\nLOOP\n", "(DO_LOOP { (CLS) (CLS) })",
           {"2: [E343] Syntax Error. Unexpected token '5.0' <NUMBER>"}},
      },
      setup);
}

}  // namespace
}  // namespace mvn

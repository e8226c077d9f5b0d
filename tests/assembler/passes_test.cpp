/*
 * Runs whole source texts through the assembler and compares the resulting object, the messages or
 * the state left by a pass. Table cases go through assembleText, with linking switched off where
 * the object itself is under test and on where messages matter. Tests that look at the state
 * between the passes build an AsmUnit and call asmPass1 and asmPass2 themselves, in that order.
 * The INCBIN tests also write a real file and read the linked bytes back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "asm_fixture.h"
#include "asm_image.h"
#include "object_dump.h"
#include "support/test_support.h"

namespace mvn {
namespace {

using test::AsmRun;
using test::joinLines;

// A source and the complete object it must give, so that an extra fixup, label or changed size
// shows up as a failure.
struct ObjectCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters and digits.
  const char* name;
  const char* text;
  const char* object;  // dumpObject of the result
  const char* messages = "";
};

class ObjectTest : public ::testing::TestWithParam<ObjectCase> {};

TEST_P(ObjectTest, Contents) {
  const ObjectCase& c = GetParam();
  AsmRun run;
  // Without linking, a source may keep externs or undefined names and still be compared; labels
  // remain as items instead of final numbers.
  test::assembleText(c.text, run, {}, false);
  // A run stopped by an error has only an empty object, so the messages are printed here instead
  // of a long and useless difference.
  ASSERT_TRUE(run.assembled) << joinLines(formatDiagnostics("u.asm", run.sink));
  EXPECT_EQ(test::dumpObject(run.object), c.object);
  EXPECT_EQ(joinLines(formatDiagnostics("u.asm", run.sink)), c.messages);
}

// JPS starts as a 3-byte JP and becomes a 2-byte JR if the target is near enough, measured before
// the jump itself shortens. With "ds 126" the target is at 129 and 129-2 = 127 fits; with "ds 127"
// it would be 128, so the JP stays. One shrink can bring another jump into reach, so the check
// repeats. A target behind a later ORG doesn't move along: from address 3 to 132 is 127, but from
// address 2 it would be 128, so that jump must stay long.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectTest,
    ::testing::Values(
        ObjectCase{"OrgLabelAndInstructions", "org 32768\nstart: ld a,5\n jp start\n",
                   "origin 32768\nsize 5\n"
                   "fixup 0 0 LD A,N [3E XX] w1 (5) line 2\n"
                   "fixup 2 0 JP NN [C3 XX XX] w2 (.start) line 3\n"
                   "label . start = @ 0 + line 2 address\n"},
        ObjectCase{"NoOrgAndTrailingLabel", "nop\nx:\n",
                   "origin -\nsize 1\nfixup 0 0 NOP [00] () line 1\nlabel . x = @ 1 + line 2 address\n"},
        ObjectCase{"LabelBeforeTheFirstOrgSetsTheBase", "lbl:\n org 100\n nop\n",
                   "origin 0\nsize 101\nfixup 100 0 NOP [00] () line 3\nlabel . lbl = @ 0 + line 1 address\n"},
        ObjectCase{"DataDirectives", "org 8000h\n db 1,\"AB\"\n defm \"\"\n dw 1,lbl\n ds 4\n ds 2,255\nlbl: defb 0\n",
                   "origin 32768\nsize 14\n"
                   "fixup 0 1 DEFB (1 ; 65 ; 66) line 2\n"
                   "fixup 3 1 DEFB () line 3\n"
                   "fixup 3 3 DEFW (1 ; .lbl) line 4\n"
                   "fixup 7 2 DEFS (4 ; 0) line 5\n"
                   "fixup 11 2 DEFS (2 ; 255) line 6\n"
                   "fixup 13 1 DEFB (0) line 7\n"
                   "label . lbl = @ 13 + line 7 address\n"},
        ObjectCase{"EquKeepsItsExpression", "org 100\nFIVE equ 2+3\n ld a,FIVE\n",
                   "origin 100\nsize 2\nfixup 0 0 LD A,N [3E XX] w1 (.FIVE) line 3\nlabel . FIVE = 2 3 + line 2\n"},
        ObjectCase{"NamespacesAndPublic", "org 0\n namespace gfx\ndraw: ret\n PUBLIC draw\n namespace .\n call gfx.draw\n",
                   "origin 0\nsize 4\nfixup 0 0 RET [C9] () line 3\nfixup 1 0 CALL NN [CD XX XX] w2 (.gfx.draw) line 6\n"
                   "label .gfx draw = @ 0 + line 3 address public\n"},
        ObjectCase{"ExternIsListedAndNotExported", "org 0\n EXTERN far1\n call far1\n undefined_ref equ missing\n",
                   "origin 0\nsize 3\nfixup 0 0 CALL NN [CD XX XX] w2 (.far1) line 3\n"
                   "extern .far1 line 2\nlabel . missing = - line 4\nlabel . undefined_ref = .missing line 4\n"},
        ObjectCase{"JpsNearBecomesJrAndLaterCodeMoves", "org 100h\n jps t\n jr t\nt: nop\n",
                   "origin 256\nsize 5\nfixup 0 0 JR N [18 XX] w1 (.t 258 -) line 2\n"
                   "fixup 2 0 JR N [18 XX] w1 (.t 260 -) line 3\nfixup 4 0 NOP [00] () line 4\n"
                   "label . t = @ 4 + line 4 address\n"},
        ObjectCase{"JpsFarStaysJp", "org 0\n jps z,t\n ds 200\nt: nop\n",
                   "origin 0\nsize 204\nfixup 0 0 JP Z,NN [CA XX XX] w2 (.t) line 2\nfixup 3 2 DEFS (200 ; 0) line 3\n"
                   "fixup 203 0 NOP [00] () line 4\nlabel . t = @ 203 + line 4 address\n"},
        ObjectCase{"JpsWithoutRelativeFormWarns", "org 0\nt: jps po,t\n",
                   "origin 0\nsize 3\nfixup 0 0 JP PO,NN [E2 XX XX] w2 (.t) line 2\nlabel . t = @ 0 + line 2 address\n",
                   "u.asm:2: warning: JPS PO,... can never shrink to JR (flag PO has no relative-jump form) -- consider "
                   "plain JP"},
        ObjectCase{"JpsShrinkStopsAtALaterOrg", "org 100h\n jps t\nt: nop\n org 200h\nu: jp u\n",
                   "origin 256\nsize 259\nfixup 0 0 JR N [18 XX] w1 (.t 258 -) line 2\nfixup 2 0 NOP [00] () line 3\n"
                   "fixup 256 0 JP NN [C3 XX XX] w2 (.u) line 5\n"
                   "label . t = @ 2 + line 3 address\nlabel . u = @ 256 + line 5 address\n"},
        // B fits only while A is long; A shrinks later, so B must stay a JP.
        ObjectCase{"JpsToALaterSectionKeepsRoomForEarlierShrinks",
                   "org 0\n jps n\n jps t\n ds 124\nn: nop\n org 132\nt: nop\n",
                   "origin 0\nsize 133\nfixup 0 0 JP NN [C3 XX XX] w2 (.n) line 2\nfixup 3 0 JP NN [C3 XX XX] w2 (.t) line 3\n"
                   "fixup 6 2 DEFS (124 ; 0) line 4\nfixup 130 0 NOP [00] () line 5\nfixup 132 0 NOP [00] () line 7\n"
                   "label . n = @ 130 + line 5 address\nlabel . t = @ 132 + line 7 address\n"},
        ObjectCase{"JpsToALaterSectionWithRoomShrinks", "org 0\n jps t\n org 100\nt: nop\n",
                   "origin 0\nsize 101\nfixup 0 0 JR N [18 XX] w1 (.t 2 -) line 2\nfixup 100 0 NOP [00] () line 4\n"
                   "label . t = @ 100 + line 4 address\n"},
        ObjectCase{"JpsShrinkMovesLocationValues", "org 0\n jps t\n dw $\nt: jr $\n",
                   "origin 0\nsize 6\nfixup 0 0 JR N [18 XX] w1 (.t 2 -) line 2\nfixup 2 3 DEFW (2) line 3\n"
                   "fixup 4 0 JR N [18 XX] w1 (4 6 -) line 4\nlabel . t = @ 4 + line 4 address\n"},
        ObjectCase{"TemporaryLabelsOnTheirOwnLine", "org 0\n1: jr 1b\n1: jr 1f\n",
                   "origin 0\nsize 4\nfixup 0 0 JR N [18 XX] w1 (0 2 -) line 2\nfixup 2 0 JR N [18 XX] w1 (2 4 -) line 3\n"},
        ObjectCase{"TemporaryLabelsTakeAddressesAfterShrinking", "org 0\n jps 1f\n nop\n1: jp 1b\n",
                   "origin 0\nsize 6\nfixup 0 0 JR N [18 XX] w1 (3 2 -) line 2\nfixup 2 0 NOP [00] () line 3\n"
                   "fixup 3 0 JP NN [C3 XX XX] w2 (3) line 4\n"},
        ObjectCase{"SameAddressKeepsSourceOrder", "org 10\n nop\n org 10\n halt\n",
                   "origin 10\nsize 1\nfixup 0 0 NOP [00] () line 2\nfixup 0 0 HALT [76] () line 4\n"},
        ObjectCase{"AlignMovesTheOrigin", "org 8003h\n nop\n align 256\nx: nop\n",
                   "origin 32771\nsize 254\nfixup 0 0 NOP [00] () line 2\nfixup 253 0 NOP [00] () line 4\n"
                   "label . x = @ 253 + line 4 address\n"},
        ObjectCase{"JpsShrinksOnceAnotherJpsBetweenHasShrunk", "org 0\n jps t\n jps n\nn: ds 124\nt: nop\n",
                   "origin 0\nsize 129\nfixup 0 0 JR N [18 XX] w1 (.t 2 -) line 2\nfixup 2 0 JR N [18 XX] w1 (.n 4 -) line 3\n"
                   "fixup 4 2 DEFS (124 ; 0) line 4\nfixup 128 0 NOP [00] () line 5\n"
                   "label . n = @ 4 + line 4 address\nlabel . t = @ 128 + line 5 address\n"},
        ObjectCase{"JpsAtTheFarthestReach", "org 0\n jps t\n ds 126\nt: nop\n jps u\n ds 127\nu: nop\n",
                   "origin 0\nsize 260\nfixup 0 0 JR N [18 XX] w1 (.t 2 -) line 2\nfixup 2 2 DEFS (126 ; 0) line 3\n"
                   "fixup 128 0 NOP [00] () line 4\nfixup 129 0 JP NN [C3 XX XX] w2 (.u) line 5\n"
                   "fixup 132 2 DEFS (127 ; 0) line 6\nfixup 259 0 NOP [00] () line 7\n"
                   "label . t = @ 128 + line 4 address\nlabel . u = @ 259 + line 7 address\n"},
        ObjectCase{"JpsToAnExternStaysJp", "org 0\n EXTERN ext\n jps c,ext\n",
                   "origin 0\nsize 3\nfixup 0 0 JP C,NN [DA XX XX] w2 (.ext) line 3\nextern .ext line 2\n"},
        ObjectCase{"TemporaryLabelAloneOnItsLine", "org 0\n1\n jr 1b\n",
                   "origin 0\nsize 2\nfixup 0 0 JR N [18 XX] w1 (0 2 -) line 3\n"},
        ObjectCase{"ProcLabels", "org 0\nf: proc\n local lp\nlp: nop\n jr lp\n endp\n",
                   "origin 0\nsize 3\nfixup 0 0 NOP [00] () line 4\nfixup 1 0 JR N [18 XX] w1 (@ 0 + 3 -) line 5\n"
                   "label . f = @ 0 + line 2 address\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A source and its exact messages, joined by line ends in the order reported. An empty string
// demands that nothing at all is said.
struct MessageCase {
  const char* text;
  const char* messages;
};

class MessagesTest : public ::testing::TestWithParam<MessageCase> {};

// Linking is left on, so reports from the lexer, both passes and the link step land in the same
// sink. The assembled flag is not checked, because many of the sources are meant to stop early.
TEST_P(MessagesTest, Reported) {
  const MessageCase& c = GetParam();
  AsmRun run;
  test::assembleText(c.text, run);
  EXPECT_EQ(joinLines(formatDiagnostics("u.asm", run.sink)), c.messages) << c.text;
}

// ORG, DS and END need their value while pass one reads them, so a label defined further down
// counts as undefined: "ds n" fails although n follows on the next line. A refused ORG leaves the
// location counter alone, which keeps one mistake from causing a string of range errors below it.
// After END the rest is not even parsed, so "this is ( not read" gives no message.
INSTANTIATE_TEST_SUITE_P(
    Directives, MessagesTest,
    ::testing::Values(
        MessageCase{"org 70000\nx: nop", "u.asm:1: error: Memory ORG out of range [0 .. 65535]. Current value: 70000"},
        MessageCase{"org -1", "u.asm:1: error: Memory ORG out of range [0 .. 65535]. Current value: -1"},
        // The location stays where it was: no later distance is taken from far outside the machine.
        MessageCase{"org 9223372036854775807\n jr 0\n djnz $\n dw $ + 1",
                    "u.asm:1: error: Memory ORG out of range [0 .. 65535]. Current value: 9223372036854775807"},
        MessageCase{"org later\nlater:", "u.asm:1: error: Undefined label '.later'"},
        MessageCase{" align 1", "u.asm:1: error: ALIGN value must be greater than 1"},
        MessageCase{" ds 1,2,3", "u.asm:1: error: too many arguments for DEFS"},
        MessageCase{" ds n\nn equ 4", "u.asm:1: error: Undefined label '.n'"},
        MessageCase{" ds -1", "u.asm:1: error: DEFS size out of range [0 .. 65536]. Current value: -1"},
        MessageCase{" ds 100000", "u.asm:1: error: DEFS size out of range [0 .. 65536]. Current value: 100000"},
        MessageCase{" incbin \"no/such.bin\"", "u.asm:1: error: file 'no/such.bin' not found"},
        MessageCase{" end start\nstart: nop", "u.asm:1: error: Undefined label '.start'"},
        MessageCase{"x: nop\n end x\n this is ( not read", ""}));

// Pairs of messages show that reading resumes on the next line after a broken one. Case matters
// for words that are not reserved: "extern foo" is an unknown instruction, while EXTERN in
// capitals is the directive and, alone on a line, passes without a message. EQU needs its name
// without a colon. An instruction may follow "org 0" directly, but a second instruction on a line
// needs ":" between them.
INSTANTIATE_TEST_SUITE_P(
    Statements, MessagesTest,
    ::testing::Values(
        MessageCase{" nop nop", "u.asm:1: error: Syntax error. Unexpected token 'NOP'"},
        MessageCase{" nop : nop", ""},
        MessageCase{" org 0 nop", ""},
        MessageCase{" dm 1", "u.asm:1: error: Syntax error. Unrecognized opcode or instruction structure: dm"},
        MessageCase{"FOO: equ 5", "u.asm:1: error: Syntax error. Unrecognized opcode or instruction structure: EQU"},
        MessageCase{" extern foo", "u.asm:1: error: Syntax error. Unrecognized opcode or instruction structure: extern"},
        MessageCase{"EXTERN\n PUSH NAMESPACE\n POP NAMESPACE\n POP NAMESPACE",
                    "u.asm:4: error: Stack underflow. No more Namespaces to pop. Current namespace is ."},
        MessageCase{" ld a,1+\n ld b,)",
                    "u.asm:1: error: Syntax error. Unexpected end of line [NEWLINE]\n"
                    "u.asm:2: error: Syntax error. Unexpected token ')' [RP]"},
        // Mistakes that stop a statement are reported at their line and the rest
        // of the unit is still read.
        MessageCase{" namespace 5\n nop nop", "u.asm:1: error: Syntax error. Unexpected token '5' [INTEGER]\n"
                                              "u.asm:2: error: Syntax error. Unexpected token 'NOP'"},
        MessageCase{" ld a,(hl+1)", "u.asm:1: error: Syntax error. Unexpected token '+' [PLUS]"},
        MessageCase{" ld a,(1+2\n nop", "u.asm:1: error: Syntax error. Unexpected end of line [NEWLINE]"},
        MessageCase{" ld a,(1+2", "u.asm:1: error: Syntax error. Unexpected end of file"},
        MessageCase{"#init foo\n nop nop", "u.asm:1: error: Syntax error. Unexpected token 'foo' [ID]\n"
                                           "u.asm:2: error: Syntax error. Unexpected token 'NOP'"},
        MessageCase{"#init\n", "u.asm:1: error: Syntax error. Unexpected end of line [NEWLINE]"},
        MessageCase{" local 1", "u.asm:1: error: Syntax error. Unexpected token '1' [INTEGER]"},
        MessageCase{" PUBLIC b,", "u.asm:1: error: Syntax error. Unexpected end of file"}));

// A temporary label is found only within the same file, the same namespace and the same stretch
// between ORGs; "#line" with another name changes the file. For the relative jump, the last JR
// stands at 202 and counts from 204, so reaching x at 0 takes -204, below the lowest possible
// -128. A name that is EXTERN can't also be defined or PUBLIC in the same unit.
INSTANTIATE_TEST_SUITE_P(
    LabelsAndPassTwo, MessagesTest,
    ::testing::Values(
        MessageCase{"x: nop\nx: nop", "u.asm:2: error: label '.x' already defined at line 1"},
        MessageCase{" proc\nx: nop\n endp\nx: nop", "u.asm:4: error: label '.x' already defined at line 2"},
        MessageCase{" endp", "u.asm:1: error: ENDP in global scope (with no PROC)"},
        MessageCase{" proc\n local t\n endp", "u.asm:3: error: Undefined LOCAL label '.t'"},
        MessageCase{" proc\n local q,q\nq: nop\n endp", "u.asm:2: warning: label 'q' already declared as LOCAL"},
        MessageCase{" EXTERN foo\nfoo: nop", "u.asm:1: error: label '.foo' is declared EXTERN but also defined in this same file"},
        MessageCase{" EXTERN foo\n PUBLIC foo", "u.asm:1: error: label '.foo' cannot be both EXTERN and PUBLIC"},
        MessageCase{" jr 2f\n jr 2f", "u.asm:1: error: Undefined temporary label '2'\nu.asm:2: error: Undefined temporary label '2'"},
        MessageCase{" jr 1f\n#line 1 \"other.asm\"\n1: nop", "u.asm:1: error: Undefined temporary label '1'"},
        // Temporary labels do not reach across an ORG; the reference is reported.
        MessageCase{"1: nop\n org 100\n jr 1b", "u.asm:3: error: Undefined temporary label '1'"},
        MessageCase{" jr 1f\n org 100\n1: nop", "u.asm:1: error: Undefined temporary label '1'"},
        MessageCase{"x:\n jr x\n ds 200\n jr x", "u.asm:4: error: Relative jump out of range"},
        MessageCase{" ld a,0\n namespace n\n1: jr 1b\n namespace .\n jr 1b",
                    "u.asm:5: error: Undefined temporary label '1'"}));

// The same words in both modes. Without Z80N, "mul:" and a lone "ldix" are ordinary labels and "jp
// mul" refers to one, so old sources using these names still assemble.
TEST(PassOneTest, Z80nWordsAreLabelsOnlyOutsideZ80nMode) {
  AsmRun plain;
  test::assembleText("mul: nop\nldix\n jp mul\n", plain, {}, false);
  EXPECT_EQ(joinLines(formatDiagnostics("u.asm", plain.sink)), "");
  EXPECT_NE(test::dumpObject(plain.object).find("label . mul = @ 0 + line 1 address"), std::string::npos);
  AsmUnitOptions next;
  next.z80n = true;
  AsmRun z80n;
  test::assembleText(" mul d,e\n ldix\n nextreg 7,a\n", z80n, next, false);
  EXPECT_EQ(joinLines(formatDiagnostics("u.asm", z80n.sink)), "");
  // The size is 2 + 2 + 3 = 7 bytes: two instructions without operands after their ED prefix, and
  // NEXTREG with one byte for the register number.
  EXPECT_EQ(test::dumpObject(z80n.object),
            "origin -\nsize 7\nfixup 0 0 MUL D,E [ED 30] () line 1\nfixup 2 0 LDIX [ED A4] () line 2\n"
            "fixup 4 0 NEXTREG N,A [ED 92 XX] w1 (7) line 3\n");
}

TEST(PassOneTest, InitEntriesEndAndFarSizes) {
  test::AsmUnit u(
      "#init \"x\"\n#init \"y\"\n org 8000h\nstart: call far lib.f\n call far .lib.f\n call far other.f\n"
      " jp far other.g\n end start\n");
  // Has to be set before pass one, because that pass chooses the size of a far call or jump from
  // it and so places everything behind it.
  u.ctx->same_bank_prefixes = {"lib."};
  ASSERT_TRUE(asmPass1(*u.ctx).has_value());
  ASSERT_EQ(u.ctx->init_entries.size(), 2u);
  EXPECT_EQ(u.ctx->init_entries[0].name, "x");
  EXPECT_EQ(u.ctx->init_entries[0].line, 1u);
  EXPECT_EQ(u.ctx->init_entries[1].name, "y");
  EXPECT_EQ(u.ctx->end_entry, 0x8000);
  ASSERT_EQ(u.ctx->instructions.size(), 4u);
  // The steps between addresses show the sizes. Targets under "lib." take 3 bytes, with or without
  // a leading dot (0x8000, 0x8003, 0x8006). The call to other.f takes 16, up to 0x8016, and the
  // jump to other.g takes 8, which leaves the counter at 0x801E.
  EXPECT_EQ(u.ctx->instructions[1].address, 0x8003u);
  EXPECT_EQ(u.ctx->instructions[2].address, 0x8006u);
  EXPECT_EQ(u.ctx->instructions[3].address, 0x8016u);
  EXPECT_EQ(u.ctx->labels.location_counter, 0x801E);
  EXPECT_TRUE(u.messages().empty());
}

// Pass one returns success even when it has reported errors, so a caller has to ask the sink as
// well, as assembleText does.
TEST(PassOneTest, AfterTheFirstErrorNothingIsPlaced) {
  test::AsmUnit u(" nop\n ld a,undefined_thing\n bogus a\n nop\nlate:\n");
  ASSERT_TRUE(asmPass1(*u.ctx).has_value());
  EXPECT_EQ(u.ctx->instructions.size(), 2u);  // the LD is deferred, then the error stops placing
  // NOP is 1 byte and LD A,N is 2, which makes 3; the NOP after the unknown instruction adds
  // nothing. The remaining lines are still read, so "late" gets a value and its own mistakes would
  // still be found.
  EXPECT_EQ(u.ctx->labels.location_counter, 3);
  ASSERT_TRUE(peekAsmToken(*u.ctx, 0) == std::nullopt);
  EXPECT_EQ(u.ctx->labels.scopes[0].at(".late")->value, 3);
}

// Pass one sees JPS at its full 3 bytes and puts main at 3. Pass two shortens the jump to 2 bytes,
// so the entry address taken from END has to move to 2 along with the label, or the program would
// start one byte late.
TEST(PassTwoTest, EndEntryFollowsShortenedJumps) {
  test::AsmUnit u(" org 0\n jps main\nmain: ret\n end main\n");
  ASSERT_TRUE(asmPass1(*u.ctx).has_value());
  EXPECT_EQ(u.ctx->end_entry, 3);
  ASSERT_TRUE(asmPass2(*u.ctx).has_value());
  EXPECT_EQ(u.ctx->end_entry, 2);
}

// Runs INCBIN on a small file whose content makes the chosen range visible.
class IncbinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test: the suite runs the tests of this fixture at the same
    // time, and one rewriting the file under another's read fails it.
    dir = std::filesystem::path(mvn::test::binaryRoot()) / "tests" /
          (std::string("asm_incbin_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir / "sub");
    // Binary mode keeps byte 10 from being written as two bytes on Windows. The stream closes when
    // SetUp returns, so the data is on disk before a test reads it.
    std::ofstream f(dir / "sub" / "data.bin", std::ios::binary);
    // The byte at offset i has the value i, so the first and last byte of a result tell exactly
    // which range was read.
    for (int i = 0; i < 100; ++i) f.put(static_cast<char>(i));
  }
  std::string run(const std::string& operands, std::string* dump = nullptr) {
    AsmUnitOptions options;
    // File names in the source are looked up from this folder, so the cases can write
    // "sub/data.bin" whatever the working directory is.
    options.source_directory = dir.string();
    AsmRun r;
    test::assembleText(" org 0\n incbin " + operands + "\n", r, options);
    if (dump) {
      *dump = test::dumpObject(r.object);
      // A failed run has an empty image, and front() or back() on an empty vector is undefined.
      if (r.assembled && !r.image.bytes.empty())
        *dump += "first " + std::to_string(r.image.bytes.front()) + " last " + std::to_string(r.image.bytes.back());
    }
    return joinLines(formatDiagnostics("u.asm", r.sink));
  }
  std::filesystem::path dir;
};

TEST_F(IncbinTest, RangesAndMessages) {
  struct Case {
    const char* operands;
    const char* messages;
    const char* sizeAndEnds;  // "size <n>" and the first and last byte
  };
  // A negative offset counts from the end: -10 in 100 bytes starts at 90, while -200 would lie
  // before the start and is an error. Offset 90 with length 20 would end at 110, so the 10 missing
  // bytes give a warning and 10 bytes are taken. Length 0 is refused. A backslash in the path
  // works like a slash.
  const Case cases[] = {
      {"\"sub\\data.bin\"", "", "size 100|first 0 last 99"},
      {"\"sub/data.bin\",-10", "", "size 10|first 90 last 99"},
      {"\"sub/data.bin\",90,20", "u.asm:2: warning: INCBIN length if beyond file length by 10 bytes", "size 10|first 90 last 99"},
      {"\"sub/data.bin\",10,5", "", "size 5|first 10 last 14"},
      {"\"sub/data.bin\",0,0", "u.asm:2: error: INCBIN length must be greater than 0", ""},
      {"\"sub/data.bin\",-200", "u.asm:2: error: INCBIN offset is out of range", ""},
  };
  for (const auto& c : cases) {
    std::string dump;
    EXPECT_EQ(run(c.operands, &dump), c.messages) << c.operands;
    // Cases that end in an error have no size or bytes to compare, so only their message counts.
    if (*c.sizeAndEnds) {
      std::string want = c.sizeAndEnds;
      auto bar = want.find('|');
      // The added line end makes the match exact: without it "size 10" would also be found in
      // "size 100".
      EXPECT_NE(dump.find(want.substr(0, bar) + "\n"), std::string::npos) << c.operands << "\n" << dump;
      EXPECT_NE(dump.find(want.substr(bar + 1)), std::string::npos) << c.operands << "\n" << dump;
    }
  }
}

// The file's bytes become plain values in a single data fixup, just as if DEFB 1,2,3 had been
// written, so later steps need no knowledge of the file.
TEST_F(IncbinTest, ObjectIsOneDefbWithTheBytes) {
  std::string dump;
  EXPECT_EQ(run("\"sub/data.bin\",1,3", &dump), "");
  EXPECT_EQ(dump, "origin 0\nsize 3\nfixup 0 1 DEFB (1 ; 2 ; 3) line 2\nfirst 1 last 3");
}

}  // namespace
}  // namespace mvn

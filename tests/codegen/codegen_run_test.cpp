// Generated code with the runtime files it needs, assembled by our assembler
// and run on the emulated Spectrum: the memory it writes is the assertion.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "asm_image.h"
#include "runtime_text.h"
#include "codegen/codegen.h"
#include "common/text.h"
#include "harness/zx_machine.h"

namespace mvn {
namespace {

// Turns short lists of quads into Z80 assembly, runs them on an emulated Spectrum and compares the
// bytes found at _result. In the table-driven tests emitBody produces the code while the
// BackendContext gathers the runtime files it calls for, storeResult adds the lines that move the
// result off the stack, and runProgram assembles and runs the whole with that same context, so
// emission has to come before the run. The jump and frame tests also write _result from
// hand-written lines. The runtime test calls library routines without any quads, and the
// whole-program test builds, loads and runs its text itself.
constexpr std::uint16_t kOrigin = 32768;

// The size of a result. It settles two things that must agree: how many words storeResult pops and
// how many bytes sizeOf has the test read back. f40 is the five-byte Spectrum float, an exponent
// byte followed by four mantissa bytes.
enum class Width { w8, w16, w32, f40 };

// One row of a table test. In a quad the first string is the name and the rest are operands: a
// name such as t0 is a temporary on the machine stack, _a is a global, *_p is the value that the
// global _p points to, and a plain number is a constant.
struct RunCase {
  std::string name;
  std::vector<std::vector<std::string>> quads;  // the last leaves the result on the stack
  Width width;
  std::string data;  // data lines after the code
  std::vector<std::uint8_t> expected;
};

// The lines that take the last result off the stack into _result.
std::string storeResult(Width w) {
  // The pops must undo exactly what the last quad pushed, since the program returns through the
  // same stack. A byte travels in the high half of a word, so pop af brings it into A and the
  // flags half is dropped. A 32-bit value has its low word on top. A float takes three words, but
  // only five of the six bytes are stored: A at offset 0, DE at 1 and BC at 3.
  switch (w) {
    case Width::w8: return " pop af\n ld (_result), a\n";
    case Width::w16: return " pop hl\n ld (_result), hl\n";
    case Width::w32: return " pop hl\n pop de\n ld (_result), hl\n ld (_result + 2), de\n";
    case Width::f40:
      return " pop af\n pop de\n pop bc\n ld (_result), a\n ld (_result + 1), de\n ld (_result + 3), bc\n";
  }
  // Reached only if w holds a value outside the enumeration, as the switch returns for all four
  // widths.
  return {};
}

// Assembles and runs a program made of `body` and the runtime files that the
// context requires; returns the bytes at _result.
std::vector<std::uint8_t> runProgram(BackendContext& backend, const std::string& body, const std::string& data,
                                     std::size_t resultSize) {
  // The result area is added after the case's own data and is eight bytes long, so resultSize must
  // not go above 8. The frame tests and the 32-bit swap use all eight. The leading newline puts
  // the label on a line of its own even if data lacks a final line break.
  return test::runWithRuntime(backend, body, data + "\n_result:\n DEFS 8", "_result", resultSize, 50);
}

// Counts the bytes that storeResult writes, not those it pops: w8 gives 1 although a whole word
// leaves the stack, and f40 gives 5 although three words do.
std::size_t sizeOf(Width w) {
  switch (w) {
    case Width::w8: return 1;
    case Width::w16: return 2;
    case Width::w32: return 4;
    case Width::f40: return 5;
  }
  return 0;
}

// Looks up the emitter for each quad by name and joins the lines it returns, in the order of the
// list. Labels and pooled texts live only for this call, so one call must cover a whole program;
// the files the code requires stay in backend for the run that follows. An unknown quad or an
// emitter error records a test failure and gives an empty body, but does not stop the calling
// test.
std::string emitBody(BackendContext& backend, const std::vector<std::vector<std::string>>& quads) {
  LabelContext labels;
  TextPool texts;
  std::string body;
  for (const auto& q : quads) {
    if (q[0] == "=") {  // a hand-written line between the quads
      body += " " + q[1] + "\n";
      continue;
    }
    // The operands are views into the strings of q, which the caller owns and keeps alive for the
    // whole loop, so nothing is copied here. The name at index 0 is left out and goes into the
    // quad separately.
    std::vector<std::string_view> ops(q.begin() + 1, q.end());
    Quad quad{q[0], ops};
    QuadEmitter e = lookupEmitter(quad.name, backend);
    if (!e) {
      ADD_FAILURE() << "no emitter for " << q[0];
      return {};
    }
    auto lines = e(backend, labels, texts, quad);
    if (!lines) {
      ADD_FAILURE() << q[0] << ": " << errorName(lines.error());
      return {};
    }
    // The optimizer's final join leaves the register markers out.
    for (const auto& l : *lines)
      if (!l.starts_with("#pragma opt")) body += (l.ends_with(':') || l.starts_with('#') ? "" : " ") + l + "\n";
  }
  return body;
}

// Two 32-bit globals _a = -5 and _b = 3, and the same widths for 16 and 8 bits.
const std::string kData =
    "_a:\n DEFW 65531, 65535\n_b:\n DEFW 3, 0\n_x:\n DEFW 65534\n_y:\n DEFW 1\n_c:\n DEFB 255\n_d:\n DEFB 1\n"
    "_p:\n DEFW _b\n_q:\n DEFW _y\n_g:\n DEFB 084h, 020h, 0, 0, 0\n_big:\n DEFW 0, 1\n";

// Checks comparisons, additions, subtractions, the passage of floats through the stack and string
// length. Besides _a and _b the rows rely on these values in kData: _x is -2 and _y is 1 in 16
// bits, _c is 255 or -1 and _d is 1 in 8 bits, _p and _q hold the addresses of _b and _y, _g is
// the float 10, and _big is 65536, whose low word is zero. Changing one of them changes the
// expected bytes in the later tests too.
TEST(GeneratedCode, ComputesOnTheMachine) {
  // The comparisons here must leave exactly 255 for true, not just some non-zero value, because
  // the stored byte is compared as it is.
  const std::uint8_t T = 255, F = 0;
  // The same bits serve signed and unsigned rows: -5 < 3 holds for lti32, but ltu32 order sees
  // 4294967291, so leu32 is false. Comparing 3 with _big needs the high word, as the low words
  // alone (3 and 0) give the opposite answer. The swapped rows put the right operand on the stack
  // while the left is still in memory, which shows up in a subtraction: 3 - (-5) is 8, the other
  // way round -8. Adding 65536 and -5 gives 65531, bytes FB FF 00 00, so the carry out of the low
  // word must reach the high one.
  const std::vector<RunCase> cases = {
      {"lti32", {{"lti32", "t0", "_a", "_b"}}, Width::w8, kData, {T}},
      {"gti32", {{"gti32", "t0", "_a", "_b"}}, Width::w8, kData, {F}},
      {"lei32 equal", {{"lei32", "t0", "_b", "3"}}, Width::w8, kData, {T}},
      {"gei32 swapped", {{"addi32", "t1", "_a", "0"}, {"gei32", "t0", "_b", "t1"}}, Width::w8, kData, {T}},
      {"leu32", {{"leu32", "t0", "_a", "_b"}}, Width::w8, kData, {F}},
      {"gtu32", {{"gtu32", "t0", "_a", "_b"}}, Width::w8, kData, {T}},
      {"geu32", {{"geu32", "t0", "_b", "_a"}}, Width::w8, kData, {F}},
      {"ltu32", {{"ltu32", "t0", "_b", "_big"}}, Width::w8, kData, {T}},
      {"eqi32", {{"eqi32", "t0", "_b", "3"}}, Width::w8, kData, {T}},
      {"nei32", {{"nei32", "t0", "_b", "3"}}, Width::w8, kData, {F}},
      {"lti16", {{"lti16", "t0", "_x", "_y"}}, Width::w8, kData, {T}},
      {"gei16", {{"gei16", "t0", "_x", "_y"}}, Width::w8, kData, {F}},
      {"lei16", {{"lei16", "t0", "_y", "1"}}, Width::w8, kData, {T}},
      {"gtu16", {{"gtu16", "t0", "_x", "_y"}}, Width::w8, kData, {T}},
      {"leu16", {{"leu16", "t0", "_x", "_y"}}, Width::w8, kData, {F}},
      {"eqi16", {{"eqi16", "t0", "_x", "65534"}}, Width::w8, kData, {T}},
      {"lti8", {{"lti8", "t0", "_c", "_d"}}, Width::w8, kData, {T}},
      {"gti8", {{"gti8", "t0", "_c", "_d"}}, Width::w8, kData, {F}},
      {"lei8", {{"lei8", "t0", "_d", "1"}}, Width::w8, kData, {T}},
      {"gei8", {{"gei8", "t0", "_d", "_c"}}, Width::w8, kData, {T}},
      {"ltu8", {{"ltu8", "t0", "_c", "_d"}}, Width::w8, kData, {F}},
      {"gtu8", {{"gtu8", "t0", "_c", "_d"}}, Width::w8, kData, {T}},
      {"geu8 constant", {{"geu8", "t0", "_d", "2"}}, Width::w8, kData, {F}},
      {"addi32", {{"addi32", "t0", "_a", "_b"}}, Width::w32, kData, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"subi32", {{"subi32", "t0", "_b", "_a"}}, Width::w32, kData, {8, 0, 0, 0}},
      {"subi32 swapped",
       {{"addi32", "t1", "_a", "0"}, {"subi32", "t0", "_b", "t1"}},
       Width::w32,
       kData,
       {8, 0, 0, 0}},
      {"addi32 temporaries",
       {{"addi32", "t1", "_big", "0"}, {"addi32", "t2", "_a", "0"}, {"addi32", "t0", "t1", "t2"}},
       Width::w32,
       kData,
       {0xFB, 0xFF, 0, 0}},
      {"indirect 32", {{"addi32", "t0", "*_p", "1"}}, Width::w32, kData, {4, 0, 0, 0}},
      {"addi16 indirect", {{"addi16", "t0", "_x", "*_q"}}, Width::w16, kData, {0xFF, 0xFF}},
      {"subi16", {{"subi16", "t0", "_y", "_x"}}, Width::w16, kData, {3, 0}},
      {"subi16 constant", {{"subi16", "t0", "_y", "-100"}}, Width::w16, kData, {101, 0}},
      {"subi8 neg", {{"subi8", "t0", "0", "_d"}}, Width::w8, kData, {255}},
      {"addu8", {{"addu8", "t0", "_c", "_d"}}, Width::w8, kData, {0}},
      {"float through the stack", {{"addf", "t1", "_g", "0"}, {"addf", "t0", "t1", "0"}}, Width::f40, kData,
       {0x84, 0x20, 0, 0, 0}},
      {"float global pushed", {{"paramf", "_g"}}, Width::f40, kData, {0x84, 0x20, 0, 0, 0}},
      {"string length", {{"lenstr", "t0", "_s"}}, Width::w16, kData + "_s:\n DEFW _str\n_str:\n DEFW 5\n DEFM \"HELLO\"\n",
       {5, 0}},
  };
  // A new context for each row keeps the runtime files required by one row out of the next, so a
  // row that fails to ask for its own file cannot pass on the strength of an earlier one. EXPECT
  // rather than ASSERT lets the remaining rows run after a mismatch, and the trace names the row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BackendContext backend;
    std::string body = emitBody(backend, c.quads) + storeResult(c.width);
    EXPECT_EQ(runProgram(backend, body, c.data, sizeOf(c.width)), c.expected);
  }
}

// Calls through the generated frames: parameters pushed by the caller, read
// through IX, the result back in registers and the stack balanced afterwards.
TEST(GeneratedCode, FunctionFramesCallsAndReturns) {
  // The saved IX is at ix+0 and the return address at ix+2, so the last parameter pushed, 7, is at
  // ix+4 and the first, _x, at ix+6. The write to ix-3 touches the lowest of the three local bytes
  // that enter reserves. The or a clears the carry, which sbc would otherwise subtract as well.
  // The function body lies in the path of the main code, so the jump to .done has to skip it. SP
  // goes to offsets 4 and 6 of _result, clear of the two bytes storeResult writes at the start.
  const std::vector<std::vector<std::string>> twoParams = {
      {"=", "ld (_result + 4), sp"},
      {"parami16", "_x"},
      {"parami16", "7"},
      {"call", "_f", "2"},
      {"=", "jp .done"},
      {"label", "_f"},
      {"enter", "3"},
      {"=", "ld l, (ix+6)"},
      {"=", "ld h, (ix+7)"},
      {"=", "ld e, (ix+4)"},
      {"=", "ld d, (ix+5)"},
      {"=", "ld (ix-3), e"},
      {"=", "or a"},
      {"=", "sbc hl, de"},
      {"=", "push hl"},
      {"reti16", "t1", "_f__leave"},
      {"label", "_f__leave"},
      {"leave", "4"},
      {"label", ".done"},
      {"=", "ld (_result + 6), sp"},
  };
  BackendContext backend;
  std::string body = emitBody(backend, twoParams) + storeResult(Width::w16);
  // _result: x - 7; then the stack pointer before the call and after it.
  auto bytes = runProgram(backend, body, kData, 8);
  // A run that failed may hand back fewer bytes, and the lines below index up to 7, so the test
  // has to stop here instead of reading past the end.
  ASSERT_EQ(bytes.size(), 8u);
  // -2 - 7 is -9, or FFF7 in 16 bits, stored low byte first. Reading the parameters in the wrong
  // order would give 9 instead.
  EXPECT_EQ(bytes[0], 0xF7);
  EXPECT_EQ(bytes[1], 0xFF);
  // Only the result temporary is left on the stack: the parameters are gone.
  EXPECT_EQ(bytes[4] | bytes[5] << 8, (bytes[6] | bytes[7] << 8) + 2);

  // Twelve bytes of parameters take the shared exit routine; a second
  // function jumps to it.
  std::vector<std::vector<std::string>> shared = {{"=", "ld (_result + 4), sp"}};
  // The values 1 to 6 are pushed in that order, two bytes each, so 6 ends up at ix+4 and 1 at
  // ix+14, the farthest slot. The 12 given to leave for _g1 must match these six words.
  for (int i = 0; i < 6; ++i) shared.push_back({"parami16", std::to_string(i + 1)});
  shared.push_back({"call", "_g1", "2"});
  // Seven words, 10 to 70, with the last one at ix+4, and 14 bytes for leave to remove. The result
  // of _g1 is already on the stack below them and has to survive this second call.
  for (int i = 0; i < 7; ++i) shared.push_back({"parami16", std::to_string(10 * (i + 1))});
  shared.push_back({"call", "_g2", "2"});
  // The addition comes after both calls and takes their two results off the stack, leaving a
  // single word. Each function reads one parameter and pushes it as t1, which its return quad then
  // hands back; _g1 reads the deepest slot and _g2 the nearest, so a wrong frame offset in either
  // changes the sum.
  for (const auto& q : std::vector<std::vector<std::string>>{
           {"addi16", "t9", "t7", "t8"},
           {"=", "jp .done2"},
           {"label", "_g1"},
           {"enter", "0"},
           {"=", "ld l, (ix+14)"},
           {"=", "ld h, (ix+15)"},
           {"=", "push hl"},
           {"reti16", "t1", "_g1__leave"},
           {"label", "_g1__leave"},
           {"leave", "12"},
           {"label", "_g2"},
           {"enter", "8"},
           {"=", "ld l, (ix+4)"},
           {"=", "ld h, (ix+5)"},
           {"=", "push hl"},
           {"reti16", "t1", "_g2__leave"},
           {"label", "_g2__leave"},
           {"leave", "14"},
           {"label", ".done2"},
           {"=", "ld (_result + 6), sp"},
       })
    shared.push_back(q);
  BackendContext second;
  body = emitBody(second, shared) + storeResult(Width::w16);
  // The sum would come out the same with the exit code written out in each function, so the text
  // itself is searched for the jump that shows the routine is shared.
  EXPECT_NE(body.find("jp __EXIT_FUNCTION"), std::string::npos);
  // The first parameter of _g1 (1) plus the last of _g2 (70).
  bytes = runProgram(second, body, kData, 8);
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 71);
  EXPECT_EQ(bytes[1], 0);
  // Only the result temporary is left on the stack: the parameters are gone.
  EXPECT_EQ(bytes[4] | bytes[5] << 8, (bytes[6] | bytes[7] << 8) + 2);
}

// Conditional jumps: A is 255 when the jump was taken, 0 when it fell through.
TEST(GeneratedCode, ConditionalJumps) {
  // quad is the jump's name, value its single operand, and taken says whether control should
  // arrive at the label .taken.
  struct Case {
    std::string quad;
    std::string value;
    bool taken;
  };
  // Each type's idea of sign and zero is tried. _c is -1 for jgezeroi8, so no jump, but 255 for
  // jgezerou8, so a jump. _big has a zero low word and a 1 in the high one, so a zero test that
  // looked at only 16 bits would wrongly jump. For strings both an existing text of length 2 and a
  // null pointer are used, and the null pointer must count as empty.
  const std::vector<Case> cases = {
      {"jgezeroi32", "_a", false}, {"jgezeroi32", "_b", true},  {"jgezeroi16", "_x", false},
      {"jgezeroi16", "_y", true},  {"jgezeroi8", "_c", false},  {"jgezeroi8", "_d", true},
      {"jgezerou8", "_c", true},   {"jgezerof16", "_a", false}, {"jgezerof", "_g", true},
      {"jzeroi32", "_big", false}, {"jnzeroi32", "_big", true}, {"jzerou16", "_x", false},
      {"jnzerou16s", "_y", true},  {"jzerou8s", "_d", false},   {"jnzerof", "_g", true},
      {"jzerof", "_g", false},     {"jzerof16", "_zero", true}, {"jzeroi8", "_zero", true},
      {"jzerostr", "_s", false},   {"jnzerostr", "_s", true},   {"jzerostr", "_none", true},
  };
  // A string variable holds the address of a block that starts with a 16-bit length followed by
  // the characters. _none holds address 0, meaning no block at all. _zero is four bytes long so
  // that the fixed-point jump can read its whole operand.
  const std::string data = kData + "_zero:\n DEFW 0, 0\n_s:\n DEFW _str\n_str:\n DEFW 2\n DEFM \"HI\"\n_none:\n DEFW 0\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quad + " " + c.value);
    BackendContext backend;
    // The two paths meet at .over with different values in A, and the store after it is common to
    // both. The jump over .taken is needed, as the fall-through path would otherwise run on into
    // the load of 255. Nothing is left on the stack, so storeResult is not used.
    std::string body = emitBody(backend, {{c.quad, c.value, ".taken"},
                                          {"=", "xor a"},
                                          {"jump", ".over"},
                                          {"label", ".taken"},
                                          {"=", "ld a, 255"},
                                          {"label", ".over"},
                                          {"=", "ld (_result), a"}});
    EXPECT_EQ(runProgram(backend, body, data, 1), (std::vector<std::uint8_t>{c.taken ? std::uint8_t{255} : std::uint8_t{0}}));
  }
}

// A whole program: the default frame, the user data, the emitted quads and
// the runtime files; it returns to BASIC with the exit code in BC.
TEST(GeneratedCode, WholeProgramReturnsItsExitCode) {
  // Both forms of the program must behave alike when called: the same quads, the same data and the
  // same exit code are expected with headerless off and on.
  for (bool headerless : {false, true}) {
    SCOPED_TRACE(headerless ? "headerless" : "with header");
    BackendContext backend;
    backend.headerless = headerless;
    LabelContext labels;
    TextPool texts;
    // -5 < 3 is true, so t1 is non-zero, jzeroi8 does not jump, and the program ends with t2 = 1 -
    // (-2) = 3. The exit code 0 after _skip marks the wrong branch, which makes a bad comparison
    // or jump visible in the result.
    std::vector<std::vector<std::string>> quads = {
        {"label", ".core.__MAIN_PROGRAM__"}, {"lti32", "t1", "_a", "_b"}, {"jzeroi8", "t1", "_skip"},
        {"subi16", "t2", "_y", "_x"},        {"end", "t2"},                {"label", "_skip"},
        {"end", "0"}};
    // The views refer to the characters held by quads, which stays unchanged until the end of this
    // pass. When the outer vector grows, the inner vectors are moved and keep their buffers, so
    // spans taken over earlier rows remain valid.
    std::vector<std::vector<std::string_view>> views;
    for (const auto& q : quads) {
      views.emplace_back(q.begin() + 1, q.end());
      ASSERT_TRUE(emitQuad(backend.quads, q[0], std::span<const std::string_view>(views.back())));
    }
    // The code is emitted first and the frame second, while the text below is put together the
    // other way round: frame, user data, then code with its runtime files.
    auto program = emitQuads(backend, texts, labels, nullptr, false);
    ASSERT_TRUE(program);
    auto frame = emitProgramFrame(backend, texts, {});
    ASSERT_TRUE(frame);
    std::string text;
    // Shared by all the runtime files read for one program, so that the reader can tell which ones
    // are already in the text. It starts empty on each pass because each pass builds a complete
    // text of its own.
    std::set<std::string> seen;
    // Lines that start with # or contain a colon, such as labels, are kept at the left margin, and
    // the others get a tab in front. The colon is looked for anywhere in the line, so a label
    // followed by an instruction also stays at the margin.
    auto add = [&](const std::string& line) {
      bool bare = line.starts_with('#') || line.find(':') != std::string::npos;
      text += (bare ? "" : "\t") + line + "\n";
    };
    for (const auto& l : *frame) add(l);
    text += "_a:\n DEFW 65531, 65535\n_b:\n DEFW 3, 0\n_x:\n DEFW 65534\n_y:\n DEFW 1\n.core.MARVEN_USER_DATA_END:\n";
    for (const auto& l : *program) {
      // The include lines are replaced by the contents of the file they name, so the assembler
      // gets one self-contained text. The prefix is 15 characters long and the closing bracket is
      // one more, hence the 16: for a name of 5 characters the line has 21, and 21 - 16 leaves
      // exactly the name.
      if (l.starts_with("#include once <")) {
        text += test::readRuntimeFile(l.substr(15, l.size() - 16), seen) + "\n";
      } else {
        add(l);
      }
    }
    test::AsmRun run;
    test::assembleText(text, run);
    // An image from a failed assembly is not worth running, so the test stops and prints the
    // diagnostics together with the full text they refer to.
    ASSERT_FALSE(run.sink.hasErrors()) << join(formatDiagnostics("(stdin)", run.sink), "\n") << "\n" << text;
    auto machine = zx::Machine::create(zx::Model::Spectrum48K);
    ASSERT_TRUE(machine);
    auto& m = **machine;
    // Booting comes before loading, because the Spectrum's ROM clears RAM as it starts and would
    // wipe out a program already in place.
    m.boot();
    ASSERT_TRUE(m.loadBinary(kOrigin, run.image.bytes));
    m.callAt(kOrigin);
    // The limit turns a program that never returns into a failed check instead of an endless test.
    // At the Spectrum's 50 frames a second it allows about one second of machine time.
    auto r = m.run({.maxFrames = 50});
    EXPECT_EQ(r.reason, zx::StopReason::Returned) << text;
    EXPECT_EQ(m.registers().bc, 3) << text;  // 1 - (-2)
  }
}

// Calls the runtime routines from hand-written assembly, with the registers and the stack set up
// as each routine takes them, so a failure here points at the routine and not at the code that
// emits calls to it.
TEST(GeneratedCode, RuntimeRoutinesDirectly) {
  struct Case {
    std::string name;
    std::string label;  // required so that its file is included
    std::string body;
    std::vector<std::uint8_t> expected;
  };
  // 1234 * 56 is 69104, which leaves 0DF0 in 16 bits. The float routine is given the address of
  // the last byte, _g + 4. For the swap the high word is pushed first, so the stack holds 1 and 2
  // and the registers 3 and 4, and afterwards they have changed places. The interrupt row checks
  // one byte of each word and counts its loops in BC, which must survive the call. Its two failure
  // labels differ in how many words are still on the stack, two or one, so that each path leaves
  // it balanced.
  const std::vector<Case> cases = {
      {"multiply 16", ".core.__MUL16_FAST",
       " ld hl, 1234\n ld de, 56\n call .core.__MUL16_FAST\n ld (_result), hl\n", {0xF0, 0x0D}},
      {"multiply wraps", ".core.__MUL16_FAST",
       " ld hl, 65535\n ld de, 3\n call .core.__MUL16_FAST\n ld (_result), hl\n", {0xFD, 0xFF}},
      {"float pushed from memory", ".core.__FP_PUSH_REV",
       " ld a, 1\n ld hl, _g + 4\n call .core.__FP_PUSH_REV\n pop af\n pop de\n pop bc\n ld (_result), a\n ld "
       "(_result + 1), de\n ld (_result + 3), bc\n",
       {0x84, 0x20, 0, 0, 0}},
      {"swap 32", ".core.__SWAP32",
       " ld hl, 2\n push hl\n ld hl, 1\n push hl\n ld de, 4\n ld hl, 3\n call .core.__SWAP32\n ld (_result), hl\n "
       "ld (_result + 2), de\n pop hl\n pop de\n ld (_result + 4), hl\n ld (_result + 6), de\n",
       {1, 0, 2, 0, 3, 0, 4, 0}},
      // With interrupts on, thousands of swaps over some thirty frames: an
      // interrupt lands at every point of the routine, and its pushes below SP
      // must never reach a word the swap still needs. _result counts the swaps
      // that came out wrong.
      {"swap 32 under interrupts", ".core.__SWAP32",
       " ld hl, 0\n ld (_result), hl\n ei\n ld bc, 8000\n.swap_loop:\n ld hl, 0x2222\n push hl\n ld hl, 0x1111\n"
       " push hl\n ld de, 0x4444\n ld hl, 0x3333\n call .core.__SWAP32\n ld a, l\n xor 0x11\n jr nz, .swap_bad\n"
       " ld a, d\n xor 0x22\n jr nz, .swap_bad\n pop hl\n ld a, h\n xor 0x33\n jr nz, .swap_bad_2\n pop hl\n"
       " ld a, l\n xor 0x44\n jr z, .swap_next\n jr .swap_count\n.swap_bad:\n pop hl\n.swap_bad_2:\n pop hl\n"
       ".swap_count:\n ld hl, (_result)\n inc hl\n ld (_result), hl\n.swap_next:\n dec bc\n ld a, b\n or c\n"
       " jr nz, .swap_loop\n di\n",
       {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BackendContext backend;
    // There are no quads here to ask for the file, so it is required by hand; without this the
    // label in the call would have no definition in the assembled program.
    ASSERT_TRUE(requireRuntime(backend, c.label));
    EXPECT_EQ(runProgram(backend, c.body, kData, c.expected.size()), c.expected);
  }
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Logical operators, negation, absolute value and shifts with edge values:
// zero, negative, the smallest signed value, wrapping and zero counts.
TEST(GeneratedCode, LogicNegationAbsoluteAndShifts) {
  // Logical results are 255 or 0 apart from the 8-bit and, which hands back its second operand
  // when both are non-zero: the andi8 row with _c and _d expects 1, not 255.
  const std::uint8_t T = 255, F = 0;
  // Six zero bytes, enough for _z to be read as an integer of up to 32 bits and as a five-byte
  // float zero.
  const std::string data = kData + "_z:\n DEFW 0, 0, 0\n";
  // Negating -65536 inverts it to 0000FFFF, and the added 1 must carry into the high word to give
  // 65536. The smallest signed values have no positive counterpart and stay as they are. Counts
  // beyond the width still count in full: -5 shifted right by 257 must give -1, whereas keeping
  // only the low byte of the count, 1, would give -3. Signed right shifts repeat the sign and
  // unsigned ones bring in zeros, so 255 shifted by 3 is 255 or 31. Negating a float flips the top
  // bit of its second byte, but zero stays all zeros.
  const std::vector<RunCase> cases = {
      {"noti32 non-zero", {{"noti32", "t0", "_big"}}, Width::w8, data, {F}},
      {"noti32 zero", {{"noti32", "t0", "0"}}, Width::w8, data, {T}},
      {"noti16", {{"noti16", "t0", "_x"}}, Width::w8, data, {F}},
      {"noti8 zero", {{"noti8", "t0", "0"}}, Width::w8, data, {T}},
      {"notf", {{"notf", "t0", "_g"}}, Width::w8, data, {F}},
      {"notf zero", {{"notf", "t0", "_z"}}, Width::w8, data, {T}},
      {"xori32 both true", {{"xori32", "t0", "_a", "_big"}}, Width::w8, data, {F}},
      {"xori32 one true", {{"xori32", "t0", "_z", "_a"}}, Width::w8, data, {T}},
      {"xori16", {{"xori16", "t0", "_x", "_z"}}, Width::w8, data, {T}},
      {"xori8", {{"xori8", "t0", "_c", "_d"}}, Width::w8, data, {F}},
      {"xorf temporaries", {{"addf", "t1", "_g", "0"}, {"xorf", "t0", "t1", "_g"}}, Width::w8, data, {F}},
      {"xorf one zero", {{"xorf", "t0", "_g", "_z"}}, Width::w8, data, {T}},
      {"ori32", {{"ori32", "t0", "_z", "_big"}}, Width::w8, data, {T}},
      {"ori32 zeros", {{"ori32", "t0", "_z", "_z"}}, Width::w8, data, {F}},
      {"orf", {{"orf", "t0", "_z", "_g"}}, Width::w8, data, {T}},
      {"orf zeros", {{"orf", "t0", "_z", "_z"}}, Width::w8, data, {F}},
      {"andi32", {{"andi32", "t0", "_a", "_big"}}, Width::w8, data, {T}},
      {"andi32 zero", {{"andi32", "t0", "_a", "_z"}}, Width::w8, data, {F}},
      {"andi32 swapped", {{"addi32", "t1", "_big", "0"}, {"andi32", "t0", "_a", "t1"}}, Width::w8, data, {T}},
      {"andi32 constant", {{"addi32", "t1", "_z", "0"}, {"andi32", "t0", "5", "t1"}}, Width::w8, data, {F}},
      {"andi16", {{"andi16", "t0", "_x", "_y"}}, Width::w8, data, {T}},
      {"andi16 zero", {{"andi16", "t0", "_x", "_z"}}, Width::w8, data, {F}},
      {"andi8 second value", {{"andi8", "t0", "_c", "_d"}}, Width::w8, data, {1}},
      {"andi8 zero", {{"andi8", "t0", "_z", "_c"}}, Width::w8, data, {F}},
      {"andf", {{"andf", "t0", "_g", "_g"}}, Width::w8, data, {T}},
      {"andf zero", {{"andf", "t0", "_g", "_z"}}, Width::w8, data, {F}},
      {"negi32", {{"negi32", "t0", "_a"}}, Width::w32, data, {5, 0, 0, 0}},
      {"negi32 zero", {{"negi32", "t0", "_z"}}, Width::w32, data, {0, 0, 0, 0}},
      {"negi32 carry", {{"negi32", "t0", "-65536"}}, Width::w32, data, {0, 0, 1, 0}},
      {"negi32 big", {{"negi32", "t0", "_big"}}, Width::w32, data, {0, 0, 0xFF, 0xFF}},
      {"negf16", {{"negf16", "t0", "1.5"}}, Width::w32, data, {0, 0x80, 0xFE, 0xFF}},
      {"negi16", {{"negi16", "t0", "_x"}}, Width::w16, data, {2, 0}},
      {"negi16 zero", {{"negi16", "t0", "0"}}, Width::w16, data, {0, 0}},
      {"negi16 smallest", {{"negi16", "t0", "32768"}}, Width::w16, data, {0, 0x80}},
      {"negi8", {{"negi8", "t0", "_d"}}, Width::w8, data, {255}},
      {"negf", {{"negf", "t0", "_g"}}, Width::f40, data, {0x84, 0xA0, 0, 0, 0}},
      {"negf zero", {{"negf", "t0", "_z"}}, Width::f40, data, {0, 0, 0, 0, 0}},
      {"absf", {{"negf", "t1", "_g"}, {"absf", "t0", "t1"}}, Width::f40, data, {0x84, 0x20, 0, 0, 0}},
      {"absi32", {{"absi32", "t0", "_a"}}, Width::w32, data, {5, 0, 0, 0}},
      {"absi32 positive", {{"absi32", "t0", "_big"}}, Width::w32, data, {0, 0, 1, 0}},
      {"absi32 carry", {{"absi32", "t0", "-256"}}, Width::w32, data, {0, 1, 0, 0}},
      {"absi32 smallest", {{"absi32", "t0", "-2147483648"}}, Width::w32, data, {0, 0, 0, 0x80}},
      {"absi16", {{"absi16", "t0", "_x"}}, Width::w16, data, {2, 0}},
      {"absi16 positive", {{"absi16", "t0", "_y"}}, Width::w16, data, {1, 0}},
      {"absi8", {{"absi8", "t0", "_c"}}, Width::w8, data, {1}},
      {"absi8 smallest", {{"absi8", "t0", "-128"}}, Width::w8, data, {0x80}},
      {"shli32 1", {{"shli32", "t0", "_b", "1"}}, Width::w32, data, {6, 0, 0, 0}},
      {"shli32 2", {{"shli32", "t0", "_b", "2"}}, Width::w32, data, {12, 0, 0, 0}},
      {"shli32 31", {{"shli32", "t0", "_b", "31"}}, Width::w32, data, {0, 0, 0, 0x80}},
      {"shli32 300", {{"shli32", "t0", "_b", "300"}}, Width::w32, data, {0, 0, 0, 0}},
      {"shri32 1", {{"shri32", "t0", "_a", "1"}}, Width::w32, data, {0xFD, 0xFF, 0xFF, 0xFF}},
      {"shri32 257", {{"shri32", "t0", "_a", "257"}}, Width::w32, data, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"shru32 1", {{"shru32", "t0", "_a", "1"}}, Width::w32, data, {0xFD, 0xFF, 0xFF, 0x7F}},
      {"shru32 16", {{"shru32", "t0", "_big", "16"}}, Width::w32, data, {1, 0, 0, 0}},
      {"shli32 variable", {{"shli32", "t0", "_b", "_d"}}, Width::w32, data, {6, 0, 0, 0}},
      {"shli32 variable zero", {{"shli32", "t0", "_b", "_z"}}, Width::w32, data, {3, 0, 0, 0}},
      {"shru32 variable 255", {{"shru32", "t0", "_a", "_c"}}, Width::w32, data, {0, 0, 0, 0}},
      {"shli32 indirect", {{"shli32", "t0", "*_p", "_d"}}, Width::w32, data, {6, 0, 0, 0}},
      {"shli16 3", {{"shli16", "t0", "_y", "3"}}, Width::w16, data, {8, 0}},
      {"shli16 15", {{"shli16", "t0", "_y", "15"}}, Width::w16, data, {0, 0x80}},
      {"shli16 300", {{"shli16", "t0", "_y", "300"}}, Width::w16, data, {0, 0}},
      {"shli16 0", {{"shli16", "t0", "_y", "0"}}, Width::w16, data, {1, 0}},
      {"shri16 temporary by 0", {{"addi16", "t1", "_x", "0"}, {"shri16", "t0", "t1", "0"}}, Width::w16, data,
       {0xFE, 0xFF}},
      {"shri16 1", {{"shri16", "t0", "_x", "1"}}, Width::w16, data, {0xFF, 0xFF}},
      {"shri16 65537", {{"shri16", "t0", "_x", "65537"}}, Width::w16, data, {0xFF, 0xFF}},
      {"shru16 1", {{"shru16", "t0", "_x", "1"}}, Width::w16, data, {0xFF, 0x7F}},
      {"shru16 2", {{"shru16", "t0", "_x", "2"}}, Width::w16, data, {0xFF, 0x3F}},
      {"shli16 variable", {{"shli16", "t0", "_y", "_d"}}, Width::w16, data, {2, 0}},
      {"shli16 variable zero", {{"shli16", "t0", "_y", "_z"}}, Width::w16, data, {1, 0}},
      {"shli16 indirect zero count", {{"shli16", "t0", "*_q", "_z"}}, Width::w16, data, {1, 0}},
      {"shli8 5", {{"shli8", "t0", "_d", "5"}}, Width::w8, data, {32}},
      {"shli8 7", {{"shli8", "t0", "_d", "7"}}, Width::w8, data, {128}},
      {"shri8 3", {{"shri8", "t0", "_c", "3"}}, Width::w8, data, {255}},
      {"shru8 3", {{"shru8", "t0", "_c", "3"}}, Width::w8, data, {31}},
      {"shru8 4", {{"shru8", "t0", "_c", "4"}}, Width::w8, data, {15}},
      {"shru8 variable", {{"shru8", "t0", "_c", "_d"}}, Width::w8, data, {127}},
      {"shru8 variable zero", {{"shru8", "t0", "_c", "_z"}}, Width::w8, data, {255}},
      {"shli8 of zero", {{"shli8", "t0", "0", "_d"}}, Width::w8, data, {0}},
      {"shli8 temporaries",
       {{"addu8", "t1", "_d", "2"}, {"addu8", "t2", "_d", "1"}, {"shli8", "t0", "t1", "t2"}},
       Width::w8,
       data,
       {12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BackendContext backend;
    std::string body = emitBody(backend, c.quads) + storeResult(c.width);
    // The case's width is used both for the pops in storeResult and for the length read back, so a
    // row with the wrong width fails on its size or leaves the stack unbalanced.
    EXPECT_EQ(runProgram(backend, body, c.data, sizeOf(c.width)), c.expected);
  }
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Products are kept modulo the width of the type, and the low bits are the same for signed and
// unsigned factors, so the two kinds of quad can be checked against the same arithmetic.
TEST(GeneratedCode, Multiplication) {
  // _m is 80000000 in hexadecimal, as the low word comes first, so doubling it leaves 0 in 32
  // bits. _z is two words long to serve as a 32-bit zero, _w is 300 and _k is 13.
  const std::string data = kData + "_z:\n DEFW 0, 0\n_m:\n DEFW 0, 32768\n_w:\n DEFW 300\n_k:\n DEFB 13\n";
  // The constants cover zero, powers of two, minus one and ordinary values. In 16 bits 65535 acts
  // as -1, so 300 times it is -300, or FED4. In 8 bits 13 * 20 is 260 and leaves 4, and 13 * 255
  // is 3315, which leaves F3, the byte for -13. Multiplying a temporary by 0 must still take that
  // temporary off the stack, or the program could not return properly.
  const std::vector<RunCase> cases = {
      {"mul32 signed", {{"muli32", "t0", "_a", "_b"}}, Width::w32, data, {0xF1, 0xFF, 0xFF, 0xFF}},
      {"mul32 constant", {{"muli32", "t0", "_big", "7"}}, Width::w32, data, {0, 0, 7, 0}},
      {"mul32 temporaries", {{"addi32", "t1", "_a", "0"}, {"addi32", "t2", "_a", "0"}, {"muli32", "t0", "t1", "t2"}},
       Width::w32, data, {25, 0, 0, 0}},
      {"mul32 zero", {{"muli32", "t0", "_a", "_z"}}, Width::w32, data, {0, 0, 0, 0}},
      {"mul32 overflow wraps", {{"mulu32", "t0", "_m", "2"}}, Width::w32, data, {0, 0, 0, 0}},
      {"mul32 high word", {{"mulu32", "t0", "_big", "_big"}}, Width::w32, data, {0, 0, 0, 0}},
      {"mul32 by minus one", {{"muli32", "t0", "_b", "-1"}}, Width::w32, data, {0xFD, 0xFF, 0xFF, 0xFF}},
      {"mul32 large", {{"mulu32", "t0", "_a", "_a"}}, Width::w32, data, {25, 0, 0, 0}},
      {"mul16", {{"muli16", "t0", "_x", "_w"}}, Width::w16, data, {0xA8, 0xFD}},
      {"mul16 power", {{"muli16", "t0", "_w", "16"}}, Width::w16, data, {0xC0, 0x12}},
      {"mul16 by 65535", {{"muli16", "t0", "_w", "65535"}}, Width::w16, data, {0xD4, 0xFE}},
      {"mul16 zero", {{"muli16", "t0", "_w", "0"}}, Width::w16, data, {0, 0}},
      {"mul16 temporary by zero", {{"addi16", "t1", "_w", "0"}, {"muli16", "t0", "t1", "0"}}, Width::w16, data, {0, 0}},
      {"mul8", {{"muli8", "t0", "_k", "_c"}}, Width::w8, data, {0xF3}},
      {"mul8 constant", {{"mulu8", "t0", "_k", "20"}}, Width::w8, data, {4}},
      {"mul8 power", {{"mulu8", "t0", "_k", "8"}}, Width::w8, data, {104}},
      {"mul8 zero", {{"mulu8", "t0", "_k", "0"}}, Width::w8, data, {0}},
      {"mul8 temporaries", {{"addu8", "t1", "_k", "0"}, {"addu8", "t2", "_k", "0"}, {"mulu8", "t0", "t1", "t2"}},
       Width::w8, data, {169}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BackendContext backend;
    std::string body = emitBody(backend, c.quads) + storeResult(c.width);
    EXPECT_EQ(runProgram(backend, body, c.data, sizeOf(c.width)), c.expected);
  }
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Division and modulo of 8 and 16 bits; a divisor of 0 gives the quotient 0
// and the dividend as the remainder.
TEST(GeneratedCode, DivisionAndModulo) {
  // The data directives hold unsigned numbers, so negative values are written as their complement:
  // _m7 is -7 in 16 bits and _n7, 249, is -7 in 8 bits. _sm and _s8 are the smallest signed values
  // of their widths. Unsigned rows read the same bytes as large numbers.
  const std::string data = kData +
                           "_z:\n DEFW 0, 0\n_w:\n DEFW 300\n_m7:\n DEFW 65529\n_sm:\n DEFW 32768\n_big16:\n DEFW "
                           "65000\n_k:\n DEFB 13\n_n7:\n DEFB 249\n_h:\n DEFB 200\n_s8:\n DEFB 128\n";
  // Gives the two bytes of a 16-bit result in memory order, low byte first. The cast wraps
  // negative numbers, so w(-3) is FD FF, and it also lets unsigned results above 32767 be passed
  // as plain ints.
  auto w = [](int v) {
    auto u = static_cast<std::uint16_t>(v);
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>(u >> 8)};
  };
  auto b = [](int v) { return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v)}; };
  // Signed quotients round towards zero, so -7 / 2 is -3, where a bare arithmetic shift gives -4;
  // and -7 modulo 4 is -3, where a bare mask gives 1. Unsigned 249 modulo 4 really is 1. The
  // remainder takes the sign of the dividend: 300 modulo -7 is 6. The smallest value divided by -1
  // wraps to itself. Divisors above half the range, such as 40000, matter because a partial
  // remainder below them can outgrow 16 bits when it is doubled. Rows that need one more global
  // append it to data.
  const std::vector<RunCase> cases = {
      {"divu16", {{"divu16", "t0", "_w", "7"}}, Width::w16, data, w(42)},
      {"modu16", {{"modu16", "t0", "_w", "7"}}, Width::w16, data, w(6)},
      {"divu16 large", {{"divu16", "t0", "_big16", "_w"}}, Width::w16, data, w(216)},
      {"modu16 large divisor", {{"modu16", "t0", "_big16", "40000"}}, Width::w16, data, w(25000)},
      {"divu16 large divisor", {{"divu16", "t0", "_big16", "40000"}}, Width::w16, data, w(1)},
      {"divu16 by zero", {{"divu16", "t0", "_w", "_z"}}, Width::w16, data, w(0)},
      {"modu16 by zero", {{"modu16", "t0", "_w", "_z"}}, Width::w16, data, w(300)},
      {"divi16 negative halved", {{"divi16", "t0", "_m7", "2"}}, Width::w16, data, w(-3)},
      {"divi16 positive halved", {{"divi16", "t0", "_w", "2"}}, Width::w16, data, w(150)},
      {"modi16 power of two", {{"modi16", "t0", "_m7", "4"}}, Width::w16, data, w(-3)},
      {"divi16 truncates", {{"divi16", "t0", "_m7", "3"}}, Width::w16, data, w(-2)},
      {"modi16 sign of dividend", {{"modi16", "t0", "_m7", "3"}}, Width::w16, data, w(-1)},
      {"modi16 negative divisor", {{"modi16", "t0", "_w", "-7"}}, Width::w16, data, w(6)},
      {"divi16 both negative", {{"divi16", "t0", "_m7", "_x"}}, Width::w16, data, w(3)},
      {"divi16 by zero", {{"divi16", "t0", "_m7", "0"}}, Width::w16, data, w(0)},
      {"modi16 by zero", {{"modi16", "t0", "_m7", "_z"}}, Width::w16, data, w(-7)},
      {"divi16 smallest by -1", {{"divi16", "t0", "_sm", "_c16"}}, Width::w16,
       data + "_c16:\n DEFW 65535\n", w(-32768)},
      {"divi16 smallest", {{"divi16", "t0", "_sm", "7"}}, Width::w16, data, w(-4681)},
      {"divi16 temporaries", {{"addi16", "t1", "_w", "0"}, {"addi16", "t2", "_x", "0"}, {"divi16", "t0", "t1", "t2"}},
       Width::w16, data, w(-150)},
      {"divu16 global divisor", {{"addi16", "t1", "_w", "0"}, {"divu16", "t0", "t1", "_y"}}, Width::w16, data, w(300)},
      {"modu16 mask", {{"modu16", "t0", "_w", "8"}}, Width::w16, data, w(4)},
      {"modu16 high mask", {{"modu16", "t0", "_big16", "1024"}}, Width::w16, data, w(65000 % 1024)},
      {"divu8", {{"divu8", "t0", "_h", "7"}}, Width::w8, data, b(28)},
      {"modu8", {{"modu8", "t0", "_h", "7"}}, Width::w8, data, b(4)},
      {"divu8 large divisor", {{"divu8", "t0", "_c", "_h"}}, Width::w8, data, b(1)},
      {"modu8 large divisor", {{"modu8", "t0", "_c", "_h"}}, Width::w8, data, b(55)},
      {"divu8 by zero", {{"divu8", "t0", "_k", "0"}}, Width::w8, data, b(0)},
      {"modu8 by zero", {{"modu8", "t0", "_k", "0"}}, Width::w8, data, b(13)},
      {"divi8 negative", {{"divi8", "t0", "_n7", "3"}}, Width::w8, data, b(-2)},
      {"modi8 negative", {{"modi8", "t0", "_n7", "3"}}, Width::w8, data, b(-1)},
      {"divi8 negative halved", {{"divi8", "t0", "_n7", "2"}}, Width::w8, data, b(-3)},
      {"divi8 positive halved", {{"divi8", "t0", "_k", "2"}}, Width::w8, data, b(6)},
      {"modi8 power of two", {{"modi8", "t0", "_n7", "4"}}, Width::w8, data, b(-3)},
      {"modu8 power of two", {{"modu8", "t0", "_n7", "4"}}, Width::w8, data, b(1)},
      {"divi8 both negative", {{"divi8", "t0", "_n7", "_c"}}, Width::w8, data, b(7)},
      {"divi8 smallest by -1", {{"divi8", "t0", "_s8", "_c"}}, Width::w8, data, b(-128)},
      {"modi8 by zero", {{"modi8", "t0", "_n7", "0"}}, Width::w8, data, b(-7)},
      {"divi8 global divisor", {{"addi8", "t1", "_k", "0"}, {"divi8", "t0", "t1", "_n7"}}, Width::w8, data, b(-1)},
      {"divu32", {{"divu32", "t0", "_big", "_w32"}}, Width::w32, data + "_w32:\n DEFW 300, 0\n", {218, 0, 0, 0}},
      {"modu32", {{"modu32", "t0", "_big", "_w32"}}, Width::w32, data + "_w32:\n DEFW 300, 0\n", {136, 0, 0, 0}},
      {"divu32 large divisor", {{"divu32", "t0", "_a", "_hi"}}, Width::w32, data + "_hi:\n DEFW 0, 40000\n",
       {1, 0, 0, 0}},
      {"modu32 large divisor", {{"modu32", "t0", "_a", "_hi"}}, Width::w32, data + "_hi:\n DEFW 0, 40000\n",
       {0xFB, 0xFF, 0xBF, 0x63}},
      {"divu32 by zero", {{"divu32", "t0", "_big", "_z"}}, Width::w32, data, {0, 0, 0, 0}},
      {"modu32 by zero", {{"modu32", "t0", "_big", "_z"}}, Width::w32, data, {0, 0, 1, 0}},
      {"divi32 negative", {{"divi32", "t0", "_a", "_b"}}, Width::w32, data, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"modi32 negative", {{"modi32", "t0", "_a", "_b"}}, Width::w32, data, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"divi32 negative divisor", {{"divi32", "t0", "_big", "-3"}}, Width::w32, data, {0xAB, 0xAA, 0xFF, 0xFF}},
      {"modi32 negative divisor", {{"modi32", "t0", "_big", "-3"}}, Width::w32, data, {1, 0, 0, 0}},
      {"divi32 temporaries", {{"addi32", "t1", "_a", "0"}, {"addi32", "t2", "_b", "0"}, {"divi32", "t0", "t1", "t2"}},
       Width::w32, data, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"divi32 global by temporary", {{"addi32", "t1", "_b", "0"}, {"divi32", "t0", "_big", "t1"}}, Width::w32, data,
       {0x55, 0x55, 0, 0}},
      {"modu32 constant by temporary", {{"addi32", "t1", "_b", "0"}, {"modu32", "t0", "5", "t1"}}, Width::w32, data,
       {2, 0, 0, 0}},
      {"modu8 temporaries", {{"addu8", "t1", "_k", "0"}, {"addu8", "t2", "_k", "-8"}, {"modu8", "t0", "t1", "t2"}},
       Width::w8, data, b(3)},
  };
  // emitBody fills the context with the files the row requires, so it has to finish before
  // runProgram reads them; the two calls cannot be folded into one expression without keeping that
  // order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BackendContext backend;
    std::string body = emitBody(backend, c.quads) + storeResult(c.width);
    EXPECT_EQ(runProgram(backend, body, c.data, sizeOf(c.width)), c.expected);
  }
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Bitwise operators, and block clears and copies of 0, 1 and several bytes.
TEST(GeneratedCode, BitwiseAndMemoryBlocks) {
  // Read as 32 bits _m is 1234F0F0 in hexadecimal. _ptr and _dptr hold addresses, because the
  // block quads take pointers as operands: the clear and the copy act on _buf and _dst, not on the
  // pointer variables. The fill of 9 in _dst differs from all the bytes of _buf, so copied and
  // untouched bytes can be told apart.
  const std::string data = kData + "_m:\n DEFW 0F0F0h, 01234h\n_buf:\n DEFB 1, 2, 3, 4\n_dst:\n DEFB 9, 9, 9, 9\n_ptr:\n DEFW _buf\n_dptr:\n DEFW _dst\n";
  // The block quads leave nothing on the stack, so hand-written lines load the four bytes and push
  // them, high word first, in the form storeResult takes for w32. The expected bytes are then in
  // memory order. Counts below 4 leave the last byte as a guard: clearing 3 gives 0, 0, 0, 4. A
  // count of 0 needs its own rows because the Z80's LDIR with BC = 0 moves 65536 bytes instead of
  // none.
  const std::vector<RunCase> cases = {
      {"bnot16", {{"bnoti16", "t0", "_x"}}, Width::w16, data, {1, 0}},
      {"bnot32", {{"bnotu32", "t0", "_m"}}, Width::w32, data, {0x0F, 0x0F, 0xCB, 0xED}},
      {"bnot8", {{"bnotu8", "t0", "_d"}}, Width::w8, data, {0xFE}},
      {"bxor16", {{"bxoru16", "t0", "_x", "_m"}}, Width::w16, data, {0x0E, 0x0F}},
      {"bor16", {{"boru16", "t0", "_y", "_m"}}, Width::w16, data, {0xF1, 0xF0}},
      {"band16 constant", {{"bandu16", "t0", "7", "_m"}}, Width::w16, data, {0, 0}},
      {"band16", {{"bandu16", "t0", "_x", "_m"}}, Width::w16, data, {0xF0, 0xF0}},
      {"bxor32", {{"bxoru32", "t0", "_m", "_a"}}, Width::w32, data, {0x0B, 0x0F, 0xCB, 0xED}},
      {"bor32", {{"boru32", "t0", "_m", "_big"}}, Width::w32, data, {0xF0, 0xF0, 0x35, 0x12}},
      {"band32 temporaries", {{"addi32", "t1", "_m", "0"}, {"addi32", "t2", "_a", "0"}, {"bandu32", "t0", "t1", "t2"}},
       Width::w32, data, {0xF0, 0xF0, 0x34, 0x12}},
      {"band8", {{"bandu8", "t0", "_c", "15"}}, Width::w8, data, {15}},
      {"bxor8", {{"bxoru8", "t0", "_c", "_d"}}, Width::w8, data, {0xFE}},
      {"memzero 3", {{"memzero", "_ptr", "3"}, {"=", "ld hl, (_buf)"}, {"=", "ld de, (_buf + 2)"}, {"=", "push de"}, {"=", "push hl"}},
       Width::w32, data, {0, 0, 0, 4}},
      {"memzero 1", {{"memzero", "_ptr", "1"}, {"=", "ld hl, (_buf)"}, {"=", "ld de, (_buf + 2)"}, {"=", "push de"}, {"=", "push hl"}},
       Width::w32, data, {0, 2, 3, 4}},
      {"memzero 0", {{"memzero", "_ptr", "0"}, {"=", "ld hl, (_buf)"}, {"=", "ld de, (_buf + 2)"}, {"=", "push de"}, {"=", "push hl"}},
       Width::w32, data, {1, 2, 3, 4}},
      {"memcopy 3", {{"memcopy", "_dptr", "_ptr", "3"}, {"=", "ld hl, (_dst)"}, {"=", "ld de, (_dst + 2)"}, {"=", "push de"}, {"=", "push hl"}},
       Width::w32, data, {1, 2, 3, 9}},
      {"memcopy 0", {{"memcopy", "_dptr", "_ptr", "0"}, {"=", "ld hl, (_dst)"}, {"=", "ld de, (_dst + 2)"}, {"=", "push de"}, {"=", "push hl"}},
       Width::w32, data, {9, 9, 9, 9}},
  };
  // Each row is assembled with its own copy of the data, so the bytes one row clears or overwrites
  // are back to their first values for the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BackendContext backend;
    std::string body = emitBody(backend, c.quads) + storeResult(c.width);
    EXPECT_EQ(runProgram(backend, body, c.data, sizeOf(c.width)), c.expected);
  }
}

}  // namespace
}  // namespace mvn

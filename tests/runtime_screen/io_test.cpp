// BEEP against the ROM interpreter's BEEP (the speaker bit's toggles on port
// $FE), INKEY$ against the interpreter's INKEY$, SAVE against the
// interpreter's SAVE, LOAD and VERIFY of what SAVE wrote, and READ/RESTORE.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "screen_program.h"

namespace mvn::test {
namespace {

// The longest tone in `writes`: a run of writes to port $FE, split by
// silences of more than 150000 T-states (a low note's half period is below
// that), counting its first write and every write that flips the speaker bit
// (bit 4); with the time from its first write to its last such write.
struct Tone {
  int toggles = 0;
  std::uint64_t tstates = 0;
};

// Makes one pass over the writes, growing the current run in `now` and copying it to `best`
// whenever it gets longer, so the last run needs no step after the loop. Writes with the bit high,
// low and high at 0, 1000 and 2000 and another at 400000 give 3 toggles over 2000 T-states; the
// last write starts a new run. Without writes both fields stay 0.
Tone longestTone(const std::vector<zx::Machine::PortWrite>& writes) {
  Tone best, now;
  std::uint64_t start = 0, previous = 0;
  int bit = -1;
  for (const auto& w : writes) {
    // Only the low byte of the port is compared, because OUT (n),A puts A in the high byte.
    if ((w.port & 0xFF) != 0xFE) continue;
    int b = (w.value >> 4) & 1;
    // `previous` is the time of the last counted write. Writes that repeat the same level, such as
    // a change of border colour, do not move it and so do not bridge a silence.
    if (now.toggles == 0 || w.tstates - previous > 150000) {
      now = {1, 0};
      start = previous = w.tstates;
    } else if (b != bit) {
      ++now.toggles;
      now.tstates = w.tstates - start;
      previous = w.tstates;
    }
    bit = b;
    // The comparison is strict, so the first of several equally long runs is kept.
    if (now.toggles > best.toggles) best = now;
  }
  return best;
}

// The operands that the compiler works out for a BEEP with constant operands.
std::pair<int, int> beeperOperands(double d, double p) {
  // The frequencies of the octave that starts at middle C, which is pitch 0.
  static const double notes[12] = {261.62556529,  277.182631135, 293.6647681,   311.126983881,
                                   329.627557039, 349.228231549, 369.994422674, 391.995436072,
                                   415.304697513, 440.0,         466.163761616, 493.883301378};
  double ip = std::trunc(p);
  // Adding 60 keeps the value from going negative, so that % 12 is a valid index and / 12 - 5 the
  // octave shift. Pitch -24 gives 36: note 0, two octaves down. The whole part of the pitch must
  // not be below -60.
  int n = static_cast<int>(ip) + 60;
  // The fraction of a semitone is applied as a straight line, not as a power: 7.5 multiplies note
  // 7 by 1.02888, where the exact ratio is 1.0293.
  double f = ((p - ip) * 0.0577622606 + 1.0) * notes[n % 12];
  double freq = std::pow(2.0, n / 12 - 5) * f;
  // The pair is cycles first, then period. For 0.1 s at pitch 0 the frequency is 261.63, so the
  // cycles are trunc(26.16 + 0.5 - 1) = 25 and the period is trunc(1672.24 + 0.5 - 30.125) = 1642.
  return {static_cast<int>(std::trunc(d * freq + 0.5 - 1.0)), static_cast<int>(std::trunc(437500 / freq + 0.5 - 30.125))};
}

// The first check keeps two silent recordings from passing as equal. The extra 1 matters for short
// tones: with about 52 toggles, 1% is only half a toggle. The duration has no such allowance.
void expectSameTone(const Tone& ours, const Tone& rom, const std::string& what, double tolerance = 0.01) {
  ASSERT_GT(rom.toggles, 10) << what;
  EXPECT_NEAR(ours.toggles, rom.toggles, rom.toggles * tolerance + 1) << what;
  EXPECT_NEAR(double(ours.tstates), double(rom.tstates), rom.tstates * tolerance) << what;
}

// Each tone is recorded three times: from the interpreter, from __BEEPER with operands worked out
// beforehand, and from BEEP with floating-point operands. Both runtime tones are held against the
// interpreter's.
TEST(Beep, ToneIsTheInterpretersTone) {
  // Pairs of seconds and semitones from middle C. The lowest, -36, is 32.7 Hz with a half period
  // of about 53500 T-states, well inside the gap that longestTone takes for silence. A much lower
  // pitch would be split into single writes.
  const double cases[][2] = {{0.1, 0}, {0.05, 12}, {0.2, -24}, {0.05, 30}, {0.1, 7.5}, {0.5, -36}, {0.02, 48}, {0.01, 60}};
  for (const auto& c : cases) {
    std::string what = "BEEP " + std::to_string(c[0]) + "," + std::to_string(c[1]);
    char text[64];
    // The pause lets the recording start (atRun comes a few frames after RUN).
    std::snprintf(text, sizeof text, "10 PAUSE 25: BEEP %g,%g\n", c[0], c[1]);
    zx::BasicRun rom = zx::runSinclairBasic(text, zx::Model::Spectrum48K, 5000,
                                            [](zx::Machine& m) { m.recordPortWrites(); });
    ASSERT_TRUE(rom.ok) << rom.failure;
    Tone expected = longestTone(rom.machine->portWrites());

    auto [cycles, period] = beeperOperands(c[0], c[1]);
    RuntimeProgram constant;
    constant.includes = {"io/sound/beeper.asm"};
    // The period goes on the stack and the cycle count in HL, the reverse of the order in which
    // beeperOperands returns them.
    constant.body = " ld hl, " + std::to_string(period) + "\n push hl\n ld hl, " + std::to_string(cycles) +
                    "\n call .core.__BEEPER\n";
    constant.beforeRun = [](zx::Machine& m) { m.recordPortWrites(); };
    RuntimeRun a = runRuntimeProgram(constant);
    ASSERT_TRUE(a.ok) << a.failure;
    ASSERT_TRUE(a.returned()) << what;
    // At the top of the scale the ROM's own pitch arithmetic is 0.7% low, which
    // moves its half-period to the next whole unit: 2% from the exact one the
    // compiler works out.
    expectSameTone(longestTone(a.machine->portWrites()), expected, what + " (constant)", c[1] > 50 ? 0.025 : 0.01);

    RuntimeProgram variable;
    variable.includes = {"io/sound/beep.asm"};
    // The pitch is pushed first and the duration stays in the registers, although BASIC writes the
    // duration first.
    variable.body = floatPush(c[1]) + floatLoad(c[0]) + " call .core.BEEP\n";
    variable.beforeRun = [](zx::Machine& m) { m.recordPortWrites(); };
    RuntimeRun b = runRuntimeProgram(variable);
    ASSERT_TRUE(b.ok) << b.failure;
    ASSERT_TRUE(b.returned()) << what;
    // The variable form keeps the 1% tolerance at every pitch, the highest included.
    expectSameTone(longestTone(b.machine->portWrites()), expected, what + " (variable)");
  }
}

// The keys are held down together. With `sinclair` left at -1 the expected code is read from the
// interpreter; any other value is used instead, and the interpreter is not run.
struct KeyCase {
  std::vector<zx::Key> keys;
  int sinclair = -1;  // when the OpenSE ROM differs from Sinclair BASIC: Sinclair's code
};

// For each set of keys, the code that __KEYSCAN leaves in A must equal the code of the
// interpreter's INKEY$, or 0 where INKEY$ is empty. The first case holds no key at all.
TEST(Inkey, CharactersAreTheInterpreters) {
  using K = zx::Key;
  const KeyCase cases[] = {
      {{}},
      {{K::A}},
      {{K::CapsShift, K::A}},
      {{K::M}},
      {{K::CapsShift, K::Z}},
      {{K::N1}},
      {{K::N0}},
      {{K::Enter}},
      {{K::Space}},
      {{K::CapsShift}},
      {{K::SymbolShift}},
      {{K::CapsShift, K::SymbolShift}},
      {{K::SymbolShift, K::P}},
      {{K::SymbolShift, K::T}},
      {{K::SymbolShift, K::Z}},
      {{K::SymbolShift, K::B}},
      {{K::SymbolShift, K::N1}},
      {{K::SymbolShift, K::N2}},
      {{K::SymbolShift, K::N0}},
      {{K::SymbolShift, K::N7}},
      {{K::A, K::B}},
      // OpenSE's symbol shift table has other characters on these keys.
      {{K::SymbolShift, K::A}, 0xE2},
      {{K::SymbolShift, K::Y}, 0xC6},
      {{K::SymbolShift, K::Q}, 0xC7},
  };
  const K digitsCaps[] = {K::N1, K::N2, K::N3, K::N4, K::N5, K::N6, K::N7, K::N8, K::N9, K::N0};
  std::vector<KeyCase> all(std::begin(cases), std::end(cases));
  for (K d : digitsCaps) all.push_back({{K::CapsShift, d}});
  for (const KeyCase& c : all) {
    // The same function presses the keys for both runs and nothing releases them, so both scans
    // see the same keyboard. It refers to `c`, so it must not outlive this turn of the loop.
    auto press = [&c](zx::Machine& m) {
      for (K k : c.keys) m.pressKey(k);
    };
    int expected = c.sinclair;
    if (expected < 0) {
      // The result comes back through two bytes of memory: the length of INKEY$ at 23728 and its
      // code at 23729.
      zx::BasicRun rom = zx::runSinclairBasic("10 PAUSE 5: LET k$=INKEY$: POKE 23728,LEN k$: POKE 23729,CODE (k$+\" \")\n",
                                              zx::Model::Spectrum48K, 5000, press);
      ASSERT_TRUE(rom.ok) << rom.failure;
      // The length decides, since for an empty k$ the CODE is that of the added space, 32, which
      // would look like the space key.
      expected = rom.machine->peek(23728) ? rom.machine->peek(23729) : 0;
    }
    RuntimeProgram p;
    p.includes = {"io/keyboard/keyscan.asm"};
    p.body = " call .core.__KEYSCAN\n ld (code), a\n";
    // Starts at 255 so that a 0 for no key must have been stored by the program.
    p.data = "code:\n DEFB 255\n";
    p.beforeRun = press;
    RuntimeRun r = runRuntimeProgram(p);
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(r.machine->peek(r.label("code")), expected) << "keys " << c.keys.size() << " first "
                                                          << (c.keys.empty() ? -1 : int(c.keys[0]));
  }
}

// INKEY gives a null pointer when no key is held; `result` starts at 1 so that this 0 must have
// been written. With Q held it gives a string inside the heap, laid out as a length word and then
// the characters, hence 1 at s and 'q' at s + 2.
TEST(Inkey, GivesANewStringOrNone) {
  for (bool held : {false, true}) {
    RuntimeProgram p;
    p.includes = {"io/keyboard/inkey.asm"};
    p.body = " call .core.INKEY\n ld (result), hl\n";
    p.data = "result:\n DEFW 1\n";
    if (held) p.beforeRun = [](zx::Machine& m) { m.pressKey(zx::Key::Q); };
    RuntimeRun r = runRuntimeProgram(p);
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_TRUE(r.returned());
    std::uint16_t s = r.machine->peekWord(r.label("result"));
    if (!held) {
      EXPECT_EQ(s, 0);
      continue;
    }
    HeapArea heap = heapArea(r);
    EXPECT_GE(s, heap.start);
    EXPECT_LT(s, heap.start + heap.size);
    EXPECT_EQ(r.machine->peekWord(s), 1);
    EXPECT_EQ(r.machine->peek(s + 2), 'q');
  }
}

// The program text of a SAVE "name" CODE start, length through the runtime:
// the name as a heap string (SAVE frees it).
std::string saveCall(int start, int length) {
  // __LOADSTR replaces the literal's address in HL by that of a heap copy, which has to be pushed
  // before HL is used again. The stack order is name, start, length.
  return " ld hl, name\n call .core.__LOADSTR\n push hl\n ld hl, " + std::to_string(start) + "\n push hl\n ld hl, " +
         std::to_string(length) + "\n push hl\n call .core.SAVE_CODE\n";
}
// A string literal in the runtime's layout: a length word, then the characters. They are written
// as numbers, so no character needs quoting, and the unsigned type keeps codes above 127 from
// printing as negative. An empty name gives just the word 0.
std::string nameData(const std::string& name) {
  std::string d = "name:\n DEFW " + std::to_string(name.size()) + "\n";
  for (unsigned char c : name) d += " DEFB " + std::to_string(c) + "\n";
  return d;
}

// The interpreter's two blocks, header and data, are captured first and the runtime's must match:
// the header byte for byte, the data only in its size and flag.
TEST(Tape, SaveWritesTheInterpretersBlocks) {
  std::vector<std::vector<std::uint8_t>> expected;
  zx::BasicRun rom = zx::runSinclairBasic("10 SAVE \"block\" CODE 16384,20\n", zx::Model::Spectrum48K, 5000,
                                          [&](zx::Machine& m) {
                                            m.captureSaves();
                                            m.runFrames(30);  // "Start tape, then press any key"
                                            m.pressKey(zx::Key::K);
                                            m.runFrames(5);
                                            m.releaseAllKeys();
                                          });
  ASSERT_TRUE(rom.ok) << rom.failure;
  expected = rom.machine->savedBlocks();
  ASSERT_EQ(expected.size(), 2u);

  RuntimeProgram p;
  p.includes = {"save.asm", "loadstr.asm"};
  p.body = saveCall(16384, 20);
  p.data = nameData("block");
  // Unlike the interpreter's run, this one gets no key press, so SAVE_CODE has to write without
  // waiting for one.
  p.beforeRun = [](zx::Machine& m) { m.captureSaves(); };
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_TRUE(r.returned()) << zx::stopReasonName(r.result.reason) << " pc " << r.machine->registers().pc << " sp " << r.machine->registers().sp << r.machine->screenDump();
  // The screen's first bytes differ between the two runs; the header must not.
  ASSERT_EQ(r.machine->savedBlocks().size(), 2u);
  EXPECT_EQ(r.machine->savedBlocks()[0], expected[0]);
  EXPECT_EQ(r.machine->savedBlocks()[1].size(), expected[1].size());
  EXPECT_EQ(r.machine->savedBlocks()[1][0], 0xFF);
}

// Lays out a tape block: flag, data, then the XOR of all of them, so that the whole block XORs to
// 0. Flag 0xFF with the bytes 1 to 8 gives parity 0xF7.
std::vector<std::uint8_t> block(std::uint8_t flag, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> b{flag};
  b.insert(b.end(), data.begin(), data.end());
  std::uint8_t parity = 0;
  for (auto x : b) parity ^= x;
  b.push_back(parity);
  return b;
}

// A CODE header, type 3, in a block with flag 0. The name is cut or padded with spaces to ten
// characters, and the three words go low byte first: 40000 (0x9C40) becomes 0x40, 0x9C. That makes
// 17 bytes before block() adds its two.
std::vector<std::uint8_t> header(const std::string& name, int length, int start) {
  std::vector<std::uint8_t> h{3};
  for (int i = 0; i < 10; ++i) h.push_back(i < int(name.size()) ? name[i] : ' ');
  for (int v : {length, start, 32768}) {
    h.push_back(static_cast<std::uint8_t>(v));
    h.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return block(0, h);
}

// Pushes the same operands as saveCall and then AF, with 1 in A for LOAD and 0 for VERIFY.
std::string loadCall(int start, int length, bool load) {
  return " ld hl, name\n call .core.__LOADSTR\n push hl\n ld hl, " + std::to_string(start) + "\n push hl\n ld hl, " +
         std::to_string(length) + "\n push hl\n ld a, " + (load ? "1" : "0") + "\n push af\n call .core.LOAD_CODE\n";
}

// The cases cover skipping another file's blocks, an empty name that matches any header, zero
// start and length that fall back on the header's, and the failures, which must all give the
// interpreter's tape error and leave BASIC usable.
TEST(Tape, LoadFindsItsBlockAndVerifyCompares) {
  const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
  auto bad = block(0xFF, data);
  // Flips one bit of the parity byte only, so the length and the data are right and just the
  // parity check can fail.
  bad.back() ^= 1;
  // The interpreter's report for a bad block.
  zx::BasicRun rom = zx::runSinclairBasic("10 LOAD \"\" CODE\n", zx::Model::Spectrum48K, 5000,
                                          [&](zx::Machine& m) { m.insertTape({header("code", 8, 40000), bad}); });
  ASSERT_TRUE(rom.ok) << rom.failure;
  const std::string tapeError = reportText(*rom.machine);
  struct Case {
    const char* what;
    std::string name;
    int start, length;
    bool load;
    std::vector<std::vector<std::uint8_t>> tape;
    int at;  // where the data must be afterwards (0: the load must fail)
  } cases[] = {
      {"named", "code", 50000, 8, true,
       {header("other", 3, 40000), block(0xFF, {9, 9, 9}), header("code", 8, 40000), block(0xFF, data)}, 50000},
      {"any name, the header's start and length", "", 0, 0, true, {header("code", 8, 40000), block(0xFF, data)}, 40000},
      {"a block longer than asked", "code", 50000, 4, true, {header("code", 8, 40000), block(0xFF, data)}, 0},
      {"a bad block", "code", 50000, 8, true, {header("code", 8, 40000), bad}, 0},
      {"verify, same", "code", 40000, 8, false, {header("code", 8, 40000), block(0xFF, data)}, 40000},
      {"verify, different", "code", 40000, 8, false, {header("code", 8, 40000), block(0xFF, {1, 2, 3, 4, 5, 6, 7, 9})},
       0},
  };
  for (const auto& c : cases) {
    RuntimeProgram p;
    p.includes = {"load.asm", "loadstr.asm"};
    p.body = loadCall(c.start, c.length, c.load);
    p.data = nameData(c.name);
    auto tape = c.tape;
    BasicStop s = runFromBasic(p, {}, [&](zx::Machine& m) {
      // VERIFY compares the tape with memory, so the bytes it should find are put at 40000 before
      // the program starts.
      for (std::size_t i = 0; i < data.size(); ++i) m.poke(static_cast<std::uint16_t>(40000 + i), data[i]);
      m.insertTape(tape);
    });
    EXPECT_EQ(s.finished, c.at != 0) << c.what << "\n" << s.screen;
    if (!c.at) {
      EXPECT_EQ(s.report, tapeError) << c.what;
    }
    EXPECT_TRUE(s.usable) << c.what;
  }
}

// Gives a start but a length of 0: the data must go to 50000, not to the header's 40000, while the
// length of 4 comes from the header.
TEST(Tape, LoadedBytesArriveWhereAsked) {
  const std::vector<std::uint8_t> data = {10, 20, 30, 40};
  RuntimeProgram p;
  p.includes = {"load.asm", "loadstr.asm"};
  p.body = loadCall(50000, 0, true);
  p.data = nameData("x");
  p.beforeRun = [&](zx::Machine& m) { m.insertTape({header("x", 4, 40000), block(0xFF, data)}); };
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_TRUE(r.returned());
  EXPECT_EQ(r.machine->readMemory(50000, data.size()), data);
}

TEST(ReadRestore, ItemsConvertToTheTargetsType) {
  // A DATA block as the compiler lays it out: 3 (ubyte) 200, 4 (integer) -300,
  // 9 (float) 2.5, 8 (fixed) -1.5, 1 (string) "hi", a routine item of type
  // integer, then the end.
  std::string data =
      ".DATA.__DATA__0:\n DEFB 3, 200\n DEFB 4\n DEFW -300\n DEFB 9, 130, 32, 0, 0, 0\n"
      " DEFB 8\n DEFW 32768, 65534\n DEFB 1\n DEFW hi\n DEFB 132\n DEFW routine\n"
      ".DATA.__DATA__1:\n DEFB 6\n DEFW 1, 1\n__DATA__END:\n DEFB 0\n"
      "hi:\n DEFW 2\n DEFB 104, 105\nroutine:\n ld hl, 4242\n ret\n"
      "r_u8:\n DEFB 0\nr_f:\n DEFS 5\nr_i16:\n DEFW 0\nr_i32:\n DEFW 0, 0\nr_str:\n DEFW 0\nr_f16:\n DEFW 0, 0\n"
      "r_again:\n DEFB 0\n";
  RuntimeProgram p;
  p.includes = {"read_restore.asm"};
  // Each __READ gets the wanted type in A, converts the next item to it and moves on, so the order
  // of the calls follows the block. The result comes in A, DE and BC for a float, in DE and HL for
  // long and fixed, in HL for an integer or string, and in A for a byte. The last two calls go to
  // the second DATA line, whose long 65537 gives the byte 1.
  p.body =
      " ld a, 9\n call .core.__READ\n ld (r_f), a\n ld (r_f + 1), de\n ld (r_f + 3), bc\n"  // 200 as float
      " ld a, 6\n call .core.__READ\n ld (r_i32), hl\n ld (r_i32 + 2), de\n"                 // -300 as long
      " ld a, 4\n call .core.__READ\n ld (r_i16), hl\n"                                       // 2.5 as integer
      " ld a, 8\n call .core.__READ\n ld (r_f16), hl\n ld (r_f16 + 2), de\n"                 // -1.5 as fixed
      " ld a, 1\n call .core.__READ\n ld (r_str), hl\n"
      " ld a, 3\n call .core.__READ\n ld (r_u8), a\n"                                         // 4242 as ubyte
      " ld hl, .DATA.__DATA__1\n call .core.__RESTORE\n ld a, 5\n call .core.__READ\n ld (r_again), a\n";
  p.data = data;
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_TRUE(r.returned());
  const zx::Machine& m = *r.machine;
  // The exponent is 0x88 - 0x80 = 8 and the mantissa 200 / 256, whose first byte is 0xC8; its top
  // bit is replaced by the sign, 0 here, which leaves 0x48.
  EXPECT_EQ(m.readMemory(r.label("r_f"), 5), (std::vector<std::uint8_t>{0x88, 0x48, 0, 0, 0}));  // 200
  // -300 is 65236, or 0xFED4, as a 16-bit word, and widening it to a long must fill the high word
  // with the sign.
  EXPECT_EQ(m.peekWord(r.label("r_i32")), 0xFED4);
  EXPECT_EQ(m.peekWord(r.label("r_i32") + 2), 0xFFFF);
  EXPECT_EQ(m.peekWord(r.label("r_i16")), 2);
  // -1.5 in 16.16 fixed point is -2 in the high word, 0xFFFE, plus a half in the low word, 0x8000.
  EXPECT_EQ(m.peekWord(r.label("r_f16")), 0x8000);
  EXPECT_EQ(m.peekWord(r.label("r_f16") + 2), 0xFFFE);
  std::uint16_t s = m.peekWord(r.label("r_str"));
  EXPECT_NE(s, r.label("hi"));  // a copy the store can own
  EXPECT_EQ(m.peekWord(s), 2);
  EXPECT_EQ(m.peek(s + 2), 'h');
  // The item's type 132 is 128 + 4, a routine that yields an integer. It returns 4242, or 0x1092,
  // and the byte read keeps 0x92.
  EXPECT_EQ(m.peek(r.label("r_u8")), 4242 & 255);
  EXPECT_EQ(m.peek(r.label("r_again")), 1);
}

}  // namespace
}  // namespace mvn::test

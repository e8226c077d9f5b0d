// Loading programs: TAP files through the ROM, SNA and Z80 snapshots, bad files.
#include <gtest/gtest.h>

#include <random>

#include "harness/zx_machine.h"
#include "harness/zx_test_files.h"

namespace mvn::zx {
namespace {

using testing::assembledProgram;
using testing::Bytes;
using testing::loaderAndCodeTap;

// Creation failing would be a fault of the set-up, so it is recorded as a test failure here and
// callers use the machine without checking it.
std::unique_ptr<Machine> freshMachine(Model model = Model::Spectrum48K) {
  auto machine = Machine::create(model);
  EXPECT_TRUE(machine.has_value());
  return std::move(*machine);
}

// Writes a word low byte first, the order in which the loaders read it. The buffer must already
// reach at + 1.
void putWord(Bytes& b, std::size_t at, std::uint16_t w) {
  b[at] = static_cast<std::uint8_t>(w);
  b[at + 1] = static_cast<std::uint8_t>(w >> 8);
}

// What a snapshot needs: the RAM of a booted machine with programs/halt.s at
// $8000 (prints HELLO, border blue, DI, HALT), and that machine's registers with
// the PC at $8000.
struct SnapshotState {
  Bytes ram;  // $4000-$FFFF
  Registers regs;
};

SnapshotState haltProgramState() {
  auto m = freshMachine();
  m->boot();
  EXPECT_TRUE(m->loadBinary(0x8000, assembledProgram("halt")).has_value());
  // Read in address order, so the three 16K parts are banks 5, 2 and 0 on a 48K, the order the
  // snapshot bodies use.
  SnapshotState s{m->readMemory(0x4000, 3 * kBankSize), m->registers()};
  // The program was copied in but not run, so the PC is set by hand to where the snapshot should
  // resume.
  s.regs.pc = 0x8000;
  return s;
}

// SP is passed apart from the registers because the 48K layout stores it two lower than its real
// value, with the PC pushed there.
Bytes snaHeader(const Registers& r, std::uint16_t sp, std::uint8_t border) {
  Bytes h(27, 0);
  h[0] = r.i;
  putWord(h, 1, r.hl2), putWord(h, 3, r.de2), putWord(h, 5, r.bc2), putWord(h, 7, r.af2);
  putWord(h, 9, r.hl), putWord(h, 11, r.de), putWord(h, 13, r.bc);
  putWord(h, 15, r.iy), putWord(h, 17, r.ix);
  h[19] = r.iff2 ? 0x04 : 0;
  h[20] = r.r;
  putWord(h, 21, r.af), putWord(h, 23, sp);
  h[25] = r.im;
  h[26] = border;
  return h;
}

// A 48K SNA keeps the PC on the stack.
Bytes sna48(SnapshotState s) {
  std::uint16_t sp = static_cast<std::uint16_t>(s.regs.sp - 2);
  // The RAM copy starts at $4000, hence the subtraction. The state is taken by value, so pushing
  // the PC does not change the caller's copy.
  putWord(s.ram, sp - 0x4000, s.regs.pc);
  Bytes file = snaHeader(s.regs, sp, 5);
  file.insert(file.end(), s.ram.begin(), s.ram.end());
  return file;
}

// A 128K SNA with `paged` at $C000 and a marker byte in the first byte of every bank.
Bytes sna128(const SnapshotState& s, int paged) {
  std::array<Bytes, 8> banks;
  banks[5].assign(s.ram.begin(), s.ram.begin() + kBankSize);
  banks[2].assign(s.ram.begin() + kBankSize, s.ram.begin() + 2 * kBankSize);
  for (int b : {0, 1, 3, 4, 6, 7}) banks[b].assign(kBankSize, 0);
  banks[0].assign(s.ram.begin() + 2 * kBankSize, s.ram.end());
  // The markers go into the six banks other than 5 and 2, which keep the booted machine's memory
  // and the program at $8000. Bank 6 starts with $B6, so a test can tell which bank was paged in.
  for (int b : {0, 1, 3, 4, 6, 7}) banks[b][0] = static_cast<std::uint8_t>(0xB0 + b);
  Bytes file = snaHeader(s.regs, s.regs.sp, 5);
  // With bank 5 paged it is written here twice, and the loop below then adds six banks and not
  // five, which gives the larger of the two 128K sizes.
  for (int b : {5, 2, paged}) file.insert(file.end(), banks[b].begin(), banks[b].end());
  file.insert(file.end(),
              {static_cast<std::uint8_t>(s.regs.pc), static_cast<std::uint8_t>(s.regs.pc >> 8),
               static_cast<std::uint8_t>(paged), 0});
  for (int b = 0; b < 8; ++b)
    if (b != 5 && b != 2 && b != paged) file.insert(file.end(), banks[b].begin(), banks[b].end());
  return file;
}

// A PC of 0 tells the loader that an extra header follows, so the later versions pass 0 here and
// store the real PC there.
Bytes z80Header(const Registers& r, std::uint16_t pc, std::uint8_t flags) {
  Bytes h(30, 0);
  h[0] = static_cast<std::uint8_t>(r.af >> 8), h[1] = static_cast<std::uint8_t>(r.af);
  putWord(h, 2, r.bc), putWord(h, 4, r.hl), putWord(h, 6, pc), putWord(h, 8, r.sp);
  h[10] = r.i, h[11] = r.r & 0x7F;
  // Bit 7 of R travels in bit 0 of the flag byte, since byte 11 carries only the lower seven bits.
  h[12] = static_cast<std::uint8_t>(flags | (r.r >> 7));
  putWord(h, 13, r.de), putWord(h, 15, r.bc2), putWord(h, 17, r.de2), putWord(h, 19, r.hl2);
  h[21] = static_cast<std::uint8_t>(r.af2 >> 8), h[22] = static_cast<std::uint8_t>(r.af2);
  putWord(h, 23, r.iy), putWord(h, 25, r.ix);
  h[27] = r.iff1, h[28] = r.iff2, h[29] = r.im;
  return h;
}

Bytes z80Version1(const SnapshotState& s, bool compressed) {
  // $0A is border 5 shifted left by one; $20 more marks the body as packed.
  Bytes file = z80Header(s.regs, s.regs.pc, compressed ? 0x2A : 0x0A);  // border 5
  Bytes body = compressed ? testing::compressZ80(s.ram) : s.ram;
  file.insert(file.end(), body.begin(), body.end());
  // The end marker of a packed version 1 body. The loader has its 48K by then and leaves these
  // four bytes unread.
  if (compressed) file.insert(file.end(), {0x00, 0xED, 0xED, 0x00});
  return file;
}

void appendZ80Page(Bytes& file, int page, const Bytes& data, bool compressed) {
  Bytes body = compressed ? testing::compressZ80(data) : data;
  // The length counts the packed bytes; a raw page carries $FFFF there, and the loader then takes
  // 16384 bytes.
  std::uint16_t length = compressed ? static_cast<std::uint16_t>(body.size()) : 0xFFFF;
  file.insert(file.end(),
              {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(page)});
  file.insert(file.end(), body.begin(), body.end());
}

// Version 2 (23-byte extra header) or 3 (54 bytes). On 128K hardware bank 6 is
// paged at $C000 and carries a marker; its page is stored raw, the others packed.
Bytes z80Version23(const SnapshotState& s, std::size_t extra, std::uint8_t mode, bool is128k) {
  Bytes file = z80Header(s.regs, 0, 0x0A);
  file.insert(file.end(), {static_cast<std::uint8_t>(extra), 0});
  Bytes more(extra, 0);
  // These offsets are relative to the extra header, which starts at file offset 32: the PC is at
  // 32, the mode at 34 and the paging value at 35.
  putWord(more, 0, s.regs.pc);
  more[2] = mode;
  more[3] = is128k ? 0x06 : 0;
  file.insert(file.end(), more.begin(), more.end());
  Bytes low(s.ram.begin(), s.ram.begin() + kBankSize),
      mid(s.ram.begin() + kBankSize, s.ram.begin() + 2 * kBankSize),
      high(s.ram.begin() + 2 * kBankSize, s.ram.end());
  if (is128k) {
    Bytes marked(kBankSize, 0);
    marked[0] = 0x66;
    // On a 128K, page numbers are the bank plus 3, so pages 8, 5 and 9 are banks 5, 2 and 6. The
    // upper 16K of the state is left out, as bank 6 takes its place at $C000.
    appendZ80Page(file, 8, low, true);
    appendZ80Page(file, 5, mid, true);
    appendZ80Page(file, 9, marked, false);
  } else {
    // On a 48K, page 5 holds $C000, while on a 128K the same number is bank 2. One raw page among
    // packed ones covers both branches of the page loader.
    appendZ80Page(file, 8, low, true);
    appendZ80Page(file, 4, mid, false);
    appendZ80Page(file, 5, high, true);
  }
  return file;
}

// --- Start-ups kept and started from

// What can be seen of a machine: registers, all of its RAM, ports, the frame.
struct SeenState {
  std::vector<std::uint16_t> registers;
  Bytes ram;
  std::uint8_t border, paging;
  std::uint64_t frames;
  bool operator==(const SeenState&) const = default;
};

SeenState seenState(const Machine& m) {
  const Registers r = m.registers();
  SeenState s{{r.af, r.bc, r.de, r.hl, r.af2, r.bc2, r.de2, r.hl2, r.ix, r.iy, r.sp, r.pc, r.i, r.r, r.im,
               r.iff1, r.iff2},
              {}, m.border(), m.pagingPort(), m.frameCount()};
  const int banks = m.model() == Model::Next ? 112 : 8;
  // Banks are read directly and not through the address space, so a difference in a bank that is
  // not paged in shows up too.
  for (int bank = 0; bank < banks; ++bank)
    for (std::uint16_t at = 0; at < kBankSize; ++at) s.ram.push_back(m.peekBank(bank, at));
  return s;
}

TEST(ZxStart, AMachineStartedFromTheKeptStartUpIsTheOneThatRanIt) {
  for (Model model : {Model::Spectrum48K, Model::Spectrum128K, Model::Next}) {
    SCOPED_TRACE(static_cast<int>(model));
    auto ran = freshMachine(model);
    // bootFromReset() goes through the start-up itself, while boot() below may take over a kept
    // one; the two must look the same from outside.
    ran->bootFromReset();
    auto copied = freshMachine(model);
    copied->boot();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole RAM images, as EXPECT_EQ
    // would.
    EXPECT_TRUE(seenState(*ran) == seenState(*copied));
    EXPECT_EQ(copied->programTStates(), 0u);
    // Both go on alike: BASIC takes a line and runs it.
    for (Machine* m : {ran.get(), copied.get()}) {
      ASSERT_TRUE(m->typeText("PRINT 6*7\n").has_value());
      m->runFrames(30);
    }
    EXPECT_EQ(copied->screenLine(0), "42") << copied->screenDump();
    // Compared again after real work, as state that seenState() does not cover could make the two
    // drift apart once they run.
    EXPECT_TRUE(seenState(*ran) == seenState(*copied));
  }
  // A tape: LOAD "" typed for real (a machine recording its port writes runs
  // the ROM), and from the copy another machine kept.
  const Bytes tap = loaderAndCodeTap(assembledProgram("hello"), 0x8000);
  for (Model model : {Model::Spectrum48K, Model::Spectrum128K}) {
    SCOPED_TRACE(static_cast<int>(model));
    // The machine called first makes sure that a typed LOAD has been kept, so that copied can
    // start from it.
    auto ran = freshMachine(model), first = freshMachine(model), copied = freshMachine(model);
    ran->recordPortWrites();
    ASSERT_TRUE(ran->loadTap(tap).has_value());
    ASSERT_TRUE(first->loadTap(tap).has_value());
    ASSERT_TRUE(copied->loadTap(tap).has_value());
    EXPECT_TRUE(seenState(*ran) == seenState(*copied));
    std::vector<RunResult> runs;
    for (Machine* m : {ran.get(), copied.get()}) runs.push_back(m->run({.maxFrames = 200}));
    EXPECT_EQ(runs[1].reason, StopReason::Returned) << copied->screenDump();
    // Equal T-states show that the copy also enters the program at the same point of its timing.
    EXPECT_EQ(runs[0].tstates, runs[1].tstates);
    EXPECT_TRUE(copied->screenContains("HELLO")) << copied->screenDump();
    EXPECT_TRUE(seenState(*ran) == seenState(*copied));
  }
}

// --- TAP

TEST(ZxTap, LoadsAHandMadeLoaderAndCodeThroughTheRom) {
  Bytes code = assembledProgram("hello");
  // The same code called directly gives the T-state count that the tape road has to match.
  auto direct = freshMachine();
  direct->boot();
  ASSERT_TRUE(direct->loadBinary(0x8000, code).has_value());
  direct->callAt(0x8000);
  RunResult called = direct->run({.maxFrames = 10});

  auto m = freshMachine();
  ASSERT_TRUE(m->loadTap(loaderAndCodeTap(code, 0x8000)).has_value());
  RunResult r = m->run({.maxFrames = 200});
  EXPECT_EQ(r.reason, StopReason::Returned) << m->screenDump();
  EXPECT_TRUE(m->screenContains("HELLO")) << m->screenDump();
  EXPECT_EQ(m->peekWord(0x5CB2), 0x7FFF) << "RAMTOP: the loader's CLEAR ran";
  // Counting starts where the code is entered, so both roads measure the same.
  EXPECT_EQ(r.tstates, called.tstates);
  // The ROM's own exit of the loader put the border back and re-enabled interrupts.
  EXPECT_EQ(m->border(), 7);
  // The machine stopped where the code returned to: BASIC finishes the loader.
  EXPECT_EQ(m->run({.maxFrames = 50, .untilText = "OK, 10:3"}).reason, StopReason::Found)
      << m->screenDump();
}

TEST(ZxTap, ReportsABadChecksumAsTheRomDoes) {
  Bytes tap = loaderAndCodeTap(assembledProgram("hello"), 0x8000);
  // Inverting the last byte leaves the code itself intact, so the load can fail on the checksum
  // alone.
  tap.back() ^= 0xFF;  // the CODE block's checksum
  auto m = freshMachine();
  ASSERT_TRUE(m->loadTap(tap).has_value());
  EXPECT_EQ(m->run({.maxFrames = 200, .untilText = "Loading error, 10:2"}).reason,
            StopReason::Found)
      << m->screenDump();
  EXPECT_FALSE(m->screenContains("HELLO"));
}

TEST(ZxTap, VerifiesAgainstTheTapeThroughTheSameTrap) {
  Bytes code = assembledProgram("hello");
  // LOAD ""CODE : VERIFY ""CODE : RANDOMIZE USR 32768
  Bytes body = {0xEF, '"', '"', 0xAF, ':'};
  body.insert(body.end(), {0xD6, '"', '"', 0xAF, ':', 0xF9, 0xC0});
  testing::appendBasicNumber(body, 0x8000);
  Bytes loader = testing::basicLine(10, body);
  Bytes changed = code;
  // One bit of the last code byte is changed, in the copy that VERIFY reads. The code in memory
  // stays good, so a run that stops must have been stopped by the comparison.
  changed.back() ^= 1;
  struct Case {
    const char* what;
    Bytes second;  // the copy VERIFY reads
    bool runs;
  };
  const Case cases[] = {{"same bytes", code, true}, {"one byte differs", changed, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes tap =
        testing::tapFile(0, "loader", loader, 10, static_cast<std::uint16_t>(loader.size()));
    // The tape holds the loader, the code that LOAD takes and a second copy for VERIFY, in the
    // order the BASIC line asks for them.
    for (const Bytes& copy : {code, c.second}) {
      Bytes file = testing::tapFile(3, "code", copy, 0x8000, 32768);
      tap.insert(tap.end(), file.begin(), file.end());
    }
    auto m = freshMachine();
    ASSERT_TRUE(m->loadTap(tap).has_value());
    RunResult r = m->run({.maxFrames = 100, .untilText = "Loading error"});  // OpenSE words it so
    // A matching copy lets the line go on to the USR call and return; a differing one stops at the
    // error text, so HELLO is not printed.
    EXPECT_EQ(r.reason, c.runs ? StopReason::Returned : StopReason::Found) << m->screenDump();
    EXPECT_EQ(m->screenContains("HELLO"), c.runs);
  }
}

TEST(ZxTap, BoundsRunsThatNeverFinish) {
  struct Case {
    const char* what;
    Bytes tap;
  };
  Bytes loader = testing::basicLoader(0x7FFF, 0x8000);
  const Case cases[] = {
      {"code that spins", loaderAndCodeTap(assembledProgram("spin"), 0x8000)},
      // LOAD ""CODE finds the tape at its end and goes on looking, as the ROM does.
      {"a loader without its code",
       testing::tapFile(0, "loader", loader, 10, static_cast<std::uint16_t>(loader.size()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = freshMachine();
    ASSERT_TRUE(m->loadTap(c.tap).has_value());
    std::uint64_t before = m->frameCount();
    EXPECT_EQ(m->run({.maxFrames = 20}).reason, StopReason::Timeout);
    // The count may pass the limit of 20 by one for the frame in which the run stops.
    EXPECT_LE(m->frameCount() - before, 21u);
  }
}

TEST(ZxTap, RejectsEmptyAndTruncatedFiles) {
  Bytes code = assembledProgram("hello");
  Bytes good = loaderAndCodeTap(code, 0x8000);
  // The last block takes a length word, a flag, the code and a checksum, so it starts code size +
  // 4 bytes before the end.
  const std::size_t lastBlock = good.size() - (code.size() + 4);
  Bytes cut(good.begin(), good.end() - 1);
  Bytes dangling = good;
  // One stray byte is half of a length word, which is reported as a cut length and not as a short
  // block.
  dangling.push_back(0x13);
  struct Case {
    Bytes tap;
    ErrorCode code;
    std::string message;
  };
  const Case cases[] = {
      {{}, ErrorCode::EmptyInput, "the TAP file holds no blocks"},
      {{0x13}, ErrorCode::UnexpectedEof, "truncated TAP: a block length at offset 0 is cut off"},
      {cut, ErrorCode::UnexpectedEof,
       "truncated TAP: block 4 at offset " + std::to_string(lastBlock) + " needs " +
           std::to_string(code.size() + 2) + " bytes, " + std::to_string(code.size() + 1) +
           " left"},
      {dangling, ErrorCode::UnexpectedEof,
       "truncated TAP: a block length at offset " + std::to_string(good.size()) + " is cut off"},
  };
  for (const Case& c : cases) {
    auto m = freshMachine();
    auto loaded = m->loadTap(c.tap);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), c.code);
    EXPECT_EQ(m->errorText(), c.message);
  }
}

// A TAP file's blocks as TZX standard-speed blocks, with a text description,
// archive information, a group and a pause among them.
Bytes tzxOf(const Bytes& tap) {
  Bytes out = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  // The description and the group name have a one-byte length and the archive information a
  // two-byte one, so a wrong skip would land the parser inside the text.
  out.insert(out.end(), {0x30, 3, 'a', 'b', 'c', 0x32, 2, 0, 0xAA, 0xBB, 0x21, 1, 'g'});
  for (std::size_t at = 0; at + 2 <= tap.size();) {
    const std::size_t length = tap[at] | tap[at + 1] << 8;
    // The block ID and a pause of $03E8 = 1000 ms. TAP and this TZX block both go on with a length
    // word and the data, so that part is copied unchanged.
    out.insert(out.end(), {0x10, 0xE8, 0x03});
    out.insert(out.end(), tap.begin() + static_cast<std::ptrdiff_t>(at),
               tap.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
  // A group end without data and a pause of 0, four bytes in all; the truncation case below counts
  // on that size.
  out.insert(out.end(), {0x22, 0x20, 0x00, 0x00});
  return out;
}

TEST(ZxTzx, LoadsStandardSpeedBlocksThroughTheRom) {
  auto m = freshMachine();
  // The upper-case extension also checks that loadFile() ignores case.
  ASSERT_TRUE(m->loadFile("hello.TZX", tzxOf(loaderAndCodeTap(assembledProgram("hello"), 0x8000))).has_value())
      << m->errorText();
  EXPECT_EQ(m->run({.maxFrames = 200}).reason, StopReason::Returned) << m->screenDump();
  EXPECT_TRUE(m->screenContains("HELLO")) << m->screenDump();
}

TEST(ZxTzx, RejectsBadHeadersUnknownBlocksAndCutFiles) {
  const Bytes good = tzxOf(loaderAndCodeTap(assembledProgram("hello"), 0x8000));
  const Bytes header(good.begin(), good.begin() + 10);
  // The code block: ID, pause, length, flag, the code, checksum; a group end and a pause follow it.
  const std::size_t codeBlock = 5 + assembledProgram("hello").size() + 2;
  Bytes turbo = header;
  // An ID that the parser does not handle. It follows the ten header bytes, so the message must
  // name offset 10.
  turbo.insert(turbo.end(), {0x11, 0, 0});
  struct Case {
    Bytes tzx;
    ErrorCode code;
    std::string message;
  };
  const Case cases[] = {
      {Bytes(good.begin(), good.begin() + 9), ErrorCode::Invalid, "not a TZX file: it does not begin ZXTape! and $1A"},
      {header, ErrorCode::EmptyInput, "the TZX file holds no data blocks"},
      {turbo, ErrorCode::Invalid, "the TZX block type $11 at offset 10 is not supported"},
      {Bytes(good.begin(), good.end() - 5), ErrorCode::UnexpectedEof,
       "truncated TZX: the block at offset " + std::to_string(good.size() - 4 - codeBlock) + " needs " +
           std::to_string(codeBlock) + " bytes, " + std::to_string(codeBlock - 1) + " left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto m = freshMachine();
    auto loaded = m->loadTzx(c.tzx);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), c.code);
    EXPECT_EQ(m->errorText(), c.message);
  }
}

// --- Snapshots

TEST(ZxSnapshot, ResumesSnaAndZ80SnapshotsOfEveryLayout) {
  const SnapshotState s = haltProgramState();
  struct Case {
    const char* what;
    Model model;
    const char* file;
    Bytes bytes;
    std::uint8_t paging;
    std::uint8_t atC000;  // what the paged-in bank starts with
  };
  const Case cases[] = {
      {"48K SNA", Model::Spectrum48K, "a.sna", sna48(s), 0, s.ram[2 * kBankSize]},
      {"48K SNA on the 128K machine", Model::Spectrum128K, "a.SNA", sna48(s), 0x30,
       s.ram[2 * kBankSize]},
      {"128K SNA, bank 6 paged", Model::Spectrum128K, "a.sna", sna128(s, 6), 6, 0xB6},
      {"128K SNA, bank 5 paged", Model::Spectrum128K, "a.sna", sna128(s, 5), 5, s.ram[0]},
      {"Z80 v1 packed", Model::Spectrum48K, "a.z80", z80Version1(s, true), 0, s.ram[2 * kBankSize]},
      {"Z80 v1 raw", Model::Spectrum48K, "a.z80", z80Version1(s, false), 0, s.ram[2 * kBankSize]},
      {"Z80 v2 48K", Model::Spectrum48K, "a.z80", z80Version23(s, 23, 0, false), 0,
       s.ram[2 * kBankSize]},
      {"Z80 v3 48K", Model::Spectrum48K, "a.z80", z80Version23(s, 54, 0, false), 0,
       s.ram[2 * kBankSize]},
      {"Z80 v2 128K", Model::Spectrum128K, "a.z80", z80Version23(s, 23, 3, true), 6, 0x66},
      {"Z80 v3 128K", Model::Spectrum128K, "a.z80", z80Version23(s, 54, 4, true), 6, 0x66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A 48K file is recognised as 48K even in the case that loads it on the 128K machine. Paging
    // $30 marks that case, since the real 128K files here page bank 5 or 6.
    EXPECT_EQ(modelForFile(c.file, c.bytes), c.model == Model::Spectrum128K && c.paging != 0x30
                                                 ? Model::Spectrum128K
                                                 : Model::Spectrum48K);
    auto m = freshMachine(c.model);
    ASSERT_TRUE(m->loadFile(c.file, c.bytes).has_value()) << m->errorText();
    // The files store border 5 and the program sets 1, so this check sees the loaded value and the
    // one after the run sees the program's.
    EXPECT_EQ(m->border(), 5);
    EXPECT_EQ(m->pagingPort(), c.paging);
    EXPECT_EQ(m->peek(0xC000), c.atC000);
    // The ROM keeps IY at $5C3A, so this value shows that the registers came from the file and not
    // from a reset.
    EXPECT_EQ(m->registers().iy, 0x5C3A);
    EXPECT_EQ(m->registers().pc, 0x8000);
    RunResult r = m->run({.maxFrames = 10});
    EXPECT_EQ(r.reason, StopReason::Halt) << m->screenDump();
    EXPECT_EQ(m->screenLine(0), "HELLO");
    EXPECT_EQ(m->border(), 1);
    EXPECT_GT(r.tstates, 0u);
  }
}

TEST(ZxSnapshot, RejectsSnapshotsOfTheWrongSizeOrLayout) {
  const SnapshotState s = haltProgramState();
  Bytes v3 = z80Version23(s, 54, 4, true);
  Bytes badMode = v3;
  badMode[34] = 7;  // +3
  Bytes badExtra = v3;
  // Offset 30 holds the length of the extra header, and 40 is none of the three accepted lengths.
  badExtra[30] = 40;
  // The last page in the file is page 9, stored raw, so losing 100 bytes leaves it short of 16384.
  Bytes cutPage(v3.begin(), v3.end() - 100);
  // Keeps both headers and two of the three bytes that introduce the first page.
  Bytes cutPageHeader(v3.begin(), v3.begin() + 32 + 54 + 2);
  Bytes badPage = v3;
  // The first page's number follows its length word at offset 32 + 54 + 2 = 88; 128K pages end at
  // 10.
  badPage[32 + 54 + 2] = 11;
  Bytes overlong = z80Header(s.regs, 0, 0);
  overlong.insert(overlong.end(), {54, 0});
  overlong.insert(overlong.end(), 54, 0);
  overlong[34] = 0;
  // The length word is $0104 = 260, four bytes for each of the 65 runs. After 64 runs 64 * 255 =
  // 16320 bytes are filled, and the next run would end at 16575, past the 16384 of a bank.
  overlong.insert(overlong.end(), {0x04, 0x01, 8});  // 260 bytes: 65 runs of 255
  for (int i = 0; i < 65; ++i) overlong.insert(overlong.end(), {0xED, 0xED, 0xFF, 0x00});
  Bytes v1 = z80Version1(s, true);
  // Cuts inside the packed body, after the 30 header bytes and 170 more, so the input runs out
  // before 48K is filled.
  Bytes cutV1(v1.begin(), v1.begin() + 200);
  Bytes snaBank2 = sna128(s, 6);
  // Names bank 2 as the paged one while the file keeps the size for a bank stored once, so size
  // and paging value disagree.
  snaBank2[49179 + 2] = 2;

  struct Case {
    const char* what;
    Model model;
    const char* file;
    Bytes bytes;
    ErrorCode code;
    const char* message;
  };
  const Case cases[] = {
      {"SNA of 100 bytes", Model::Spectrum48K, "a.sna", Bytes(100, 0), ErrorCode::Invalid,
       "an SNA snapshot has 49179 (48K) or 131103 or 147487 bytes (128K), not 100"},
      {"128K SNA on 48K", Model::Spectrum48K, "a.sna", sna128(s, 6), ErrorCode::Invalid,
       "a 128K SNA snapshot needs the 128K machine"},
      {"128K SNA, size not for its bank", Model::Spectrum128K, "a.sna", snaBank2,
       ErrorCode::Invalid, "a 128K SNA snapshot with bank 2 paged has 147487 bytes, not 131103"},
      {"Z80 header cut", Model::Spectrum48K, "a.z80", Bytes(29, 0), ErrorCode::UnexpectedEof,
       "truncated Z80 snapshot: the header is cut off"},
      {"Z80 v1 cut", Model::Spectrum48K, "a.z80", cutV1, ErrorCode::UnexpectedEof,
       "truncated Z80 snapshot: the memory block is cut off"},
      {"Z80 extra header", Model::Spectrum128K, "a.z80", badExtra, ErrorCode::Invalid,
       "the Z80 snapshot's extra header of 40 bytes is not 23, 54 or 55"},
      {"Z80 +3", Model::Spectrum128K, "a.z80", badMode, ErrorCode::Invalid,
       "the Z80 snapshot's hardware mode 7 is not a 48K or 128K Spectrum"},
      {"128K Z80 on 48K", Model::Spectrum48K, "a.z80", v3, ErrorCode::Invalid,
       "a 128K Z80 snapshot needs the 128K machine"},
      {"Z80 page cut", Model::Spectrum128K, "a.z80", cutPage, ErrorCode::UnexpectedEof,
       "truncated Z80 snapshot: page 9 is cut off"},
      {"Z80 page header cut", Model::Spectrum128K, "a.z80", cutPageHeader, ErrorCode::UnexpectedEof,
       "truncated Z80 snapshot: a page header is cut off"},
      {"Z80 page 11", Model::Spectrum128K, "a.z80", badPage, ErrorCode::Invalid,
       "the Z80 snapshot has a page 11 that this machine lacks"},
      {"Z80 page too long", Model::Spectrum48K, "a.z80", overlong, ErrorCode::Invalid,
       "the Z80 snapshot's page 8 does not expand to 16384 bytes"},
      {"unknown extension", Model::Spectrum48K, "a.bin", Bytes(10, 0), ErrorCode::Invalid,
       "a.bin: not a .tap, .tzx, .sna, .z80 or .nex file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = freshMachine(c.model);
    // Booting first gives RAM and PC real contents, so the comparison after the refusal would
    // notice a loader that wrote before it had checked the file.
    m->boot();
    const Bytes ramBefore = m->readMemory(0x4000, 3 * kBankSize);
    const std::uint16_t pcBefore = m->registers().pc;
    auto loaded = m->loadFile(c.file, c.bytes);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), c.code);
    EXPECT_EQ(m->errorText(), c.message);
    EXPECT_TRUE(m->readMemory(0x4000, 3 * kBankSize) == ramBefore) << "a refused file changes nothing";
    EXPECT_EQ(m->registers().pc, pcBefore);
  }
}

// Arbitrary bytes, and valid headers over arbitrary page data, never crash or
// hang a loader: each one loads or says why not, and what loads runs bounded.
TEST(ZxSnapshot, SurvivesArbitraryBytes) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  auto noise = [&](std::size_t n) {
    Bytes b(n);
    // At least one byte in four is $ED, which makes the pairs that begin a run common enough to
    // exercise the expander.
    for (auto& x : b) x = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xED : random());
    return b;
  };
  const SnapshotState s = haltProgramState();
  Bytes v3 = z80Version23(s, 54, 4, true);
  for (int round = 0; round < 40; ++round) {
    struct Input {
      const char* file;
      Bytes bytes;
    };
    // Keeps the 32 + 54 header bytes, so the noise after them reaches the page parser and is not
    // refused for its header.
    Bytes headed(v3.begin(), v3.begin() + 32 + 54);
    Bytes tail = noise(random() % 3000);
    headed.insert(headed.end(), tail.begin(), tail.end());
    // A PC other than 0 selects version 1, and flag $20 sends the noise through the expander.
    Bytes v1 = z80Header(s.regs, 0x8000, 0x20);
    Bytes packed = noise(random() % 3000);
    v1.insert(v1.end(), packed.begin(), packed.end());
    // Random bytes seldom have a valid SNA size, so the last input is given exactly the 48K one;
    // it gets past the size check and its random registers and memory are really run.
    const Input inputs[] = {
        {"a.tap", noise(random() % 200)},
        {"a.sna", noise(random() % 200)},
        {"a.z80", noise(random() % 200)},
        {"a.z80", headed},
        {"a.z80", v1},
        {"a.sna", noise(49179)},
    };
    for (const Input& in : inputs) {
      // The 128K machine takes both 48K and 128K files, so no input is turned away for its model.
      auto m = freshMachine(Model::Spectrum128K);
      if (m->loadFile(in.file, in.bytes)) {
        m->run({.maxFrames = 1});
      } else {
        // A refusal has to leave a message as well as the error code.
        EXPECT_FALSE(m->errorText().empty());
      }
    }
  }
}

}  // namespace
}  // namespace mvn::zx

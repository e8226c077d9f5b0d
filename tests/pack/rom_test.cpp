// Containers packed by mvnpack, loaded and started by the ROM on the emulated
// machine: each block lands where the job put it and the entry runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/zx_machine.h"
#include "support.h"

namespace mvn {
namespace {

using test::Bytes;
using test::packJob;
using test::ScratchDir;

// At $8000: store 42 at $9000, return to BASIC with 1234 in BC.
const Bytes kStore42 = {0x3E, 0x2A, 0x32, 0x00, 0x90, 0x01, 0xD2, 0x04, 0xC9};

// A machine that cannot be created is reported here but comes back as nullptr, since ASSERT cannot
// be used in a function that returns a value. Callers must ASSERT the pointer before they use it.
std::unique_ptr<zx::Machine> machine(zx::Model model) {
  auto m = zx::Machine::create(model);
  EXPECT_TRUE(m.has_value());
  return m ? std::move(*m) : nullptr;
}

TEST(MvnpackRom, FlatTapeLoadsEveryBlockAndRunsTheEntry) {
  ScratchDir dir;
  dir.write("code.bin", kStore42);
  dir.write("table.bin", Bytes{0x5A, 0xA5, 0x3C});
  // The job lists the higher block first, 33024 ($8100) before 32768 ($8000). A CLEAR taken from
  // the first block listed would leave $80FF in RAMTOP instead of the $7FFF checked below.
  const Bytes tape = packJob(dir,
                             R"({"format":"tap","org":32768,"entry":32768,"blocks":[)"
                             R"({"addr":33024,"file":"table.bin"},{"addr":32768,"file":"code.bin"}]})",
                             "out.tap");
  auto m = machine(zx::Model::Spectrum48K);
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->loadTap(tape)) << m->errorText();
  const zx::RunResult r = m->run({.maxFrames = 1500});
  EXPECT_EQ(zx::stopReasonName(r.reason), "returned") << m->screenDump();
  EXPECT_EQ(m->peek(0x9000), 42);
  EXPECT_EQ(m->registers().bc, 1234);
  EXPECT_EQ(m->readMemory(0x8100, 3), (Bytes{0x5A, 0xA5, 0x3C})) << "the second block at its address";
  EXPECT_EQ(m->peekWord(0x5CB2), 0x7FFF) << "CLEAR to the lowest address - 1";
}

TEST(MvnpackRom, BankedTapePutsEachBlockInItsBank) {
  ScratchDir dir;
  dir.write("code.bin", kStore42);
  dir.write("bank1.bin", Bytes(300, 0xA1));
  dir.write("bank3.bin", Bytes(16, 0xB3));
  dir.write("bank6.bin", Bytes{0xC6});
  const Bytes tape = packJob(dir,
                             R"({"format":"tap","org":32768,"entry":32768,"name":"banks","blocks":[)"
                             R"({"addr":32768,"file":"code.bin"},{"page":1,"addr":49152,"file":"bank1.bin"},)"
                             R"({"page":3,"addr":65520,"file":"bank3.bin"},{"page":6,"addr":53248,"file":"bank6.bin"}]})",
                             "out.tap");
  auto m = machine(zx::Model::Spectrum128K);
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->loadTap(tape)) << m->errorText();
  // Stopping at the entry shows the banks as the loader left them, before the program has executed
  // an instruction.
  const zx::RunResult atEntry = m->run({.maxFrames = 1500, .stopAtPc = 0x8000});
  ASSERT_EQ(zx::stopReasonName(atEntry.reason), "pc") << m->screenDump();
  // The 300 bytes fill offsets 0 to 299 of bank 1; offset 300 must still be zero, so nothing was
  // written past the end.
  EXPECT_EQ(m->peekBank(1, 0), 0xA1);
  EXPECT_EQ(m->peekBank(1, 299), 0xA1);
  EXPECT_EQ(m->peekBank(1, 300), 0x00);
  // 65520 - 49152 = $3FF0, so the 16 bytes end at $3FFF, the last byte of the bank. In the same
  // way 53248 becomes offset $1000 in bank 6.
  EXPECT_EQ(m->peekBank(3, 0x3FF0), 0xB3);
  EXPECT_EQ(m->peekBank(3, 0x3FFF), 0xB3);
  EXPECT_EQ(m->peekBank(6, 0x1000), 0xC6);
  // This run goes on from the stop at $8000 and lets the program return.
  const zx::RunResult r = m->run({.maxFrames = 100});
  EXPECT_EQ(zx::stopReasonName(r.reason), "returned") << m->screenDump();
  EXPECT_EQ(m->peek(0x9000), 42);
}

TEST(MvnpackRom, SnapshotsStartTheEntryFromBasic) {
  ScratchDir dir;
  dir.write("code.bin", kStore42);
  dir.write("bank4.bin", Bytes{0xE4, 0xE5});
  struct Case {
    std::string format;
    std::string blocks;
  };
  const std::vector<Case> cases = {
      {"sna", R"({"addr":32768,"file":"code.bin"})"},
      {"z80", R"({"addr":32768,"file":"code.bin"})"},
      {"z80", R"({"addr":32768,"file":"code.bin"},{"page":4,"addr":60000,"file":"bank4.bin"})"},
  };
  for (const Case& c : cases) {
    const std::string file = "out." + c.format;
    const Bytes bytes = packJob(
        dir, R"({"format":")" + c.format + R"(","org":30000,"entry":32768,"blocks":[)" + c.blocks + "]}", file);
    // The model is chosen from the file name and bytes, so the case with a page 4 block also
    // depends on the snapshot being recognised as one for a machine with that bank.
    auto m = machine(zx::modelForFile(file, bytes));
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->loadFile(file, bytes)) << m->errorText();
    const zx::RunResult r = m->run({.maxFrames = 200, .stopAtPc = 0x8000});
    ASSERT_EQ(zx::stopReasonName(r.reason), "pc") << c.blocks << m->screenDump();
    // The org, 30000, differs from the lowest block on purpose: a RAMTOP taken from the code at
    // 32768 would be 32767.
    EXPECT_EQ(m->peekWord(0x5CB2), 29999) << "RAMTOP from the org";
    m->run({.maxFrames = 20});
    EXPECT_EQ(m->peek(0x9000), 42) << c.blocks;
    if (c.blocks.find("bank4") != std::string::npos) {
      // Paged addresses count from 49152, so 60000 is offset 10848 in bank 4.
      EXPECT_EQ(m->peekBank(4, 60000 - 49152), 0xE4);
      EXPECT_EQ(m->peekBank(4, 60001 - 49152), 0xE5);
    }
  }
}

}  // namespace
}  // namespace mvn

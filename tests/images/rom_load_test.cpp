// Images written here, loaded and started by the ROM on the emulated machine.
#include <gtest/gtest.h>

#include <string>

#include "harness/zx_machine.h"
#include "images/image_fixtures.h"
#include "images/images.h"

namespace mvn {
namespace {

// Records a failure and returns nullptr when the machine cannot be created, so each test asserts
// on the pointer before using it.
std::unique_ptr<zx::Machine> machine(zx::Model model) {
  auto m = zx::Machine::create(model);
  EXPECT_TRUE(m.has_value());
  return m ? std::move(*m) : nullptr;
}

TEST(RomLoad, FlatTapeWithLoaderRunsTheCode) {
  FlatBuildResult build;
  build.origin = 0x8000;
  build.image = kStore42;
  build.entry = 0x8000;
  // The two flags ask for the BASIC loader and for autorun; the next test clears just the second
  // one.
  auto tap = writeFlatImage(ImageFormat::tap, build, "store42", true, true, {}, {});
  ASSERT_TRUE(tap);
  auto m = machine(zx::Model::Spectrum48K);
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->loadTap(*tap)) << m->errorText();
  const zx::RunResult r = m->run({.maxFrames = 1500});
  EXPECT_EQ(zx::stopReasonName(r.reason), "returned") << m->screenDump();
  EXPECT_EQ(m->peek(0x9000), 42);
  // USR hands BC back to BASIC, so 1234 here shows that the code ran through to its ret.
  EXPECT_EQ(m->registers().bc, 1234);
  EXPECT_EQ(m->peekWord(0x5CB2), 0x7FFF) << "RAMTOP from CLEAR 32767";
}

TEST(RomLoad, FlatTapeWithoutAutorunOnlyLoads) {
  FlatBuildResult build;
  build.origin = 0x8000;
  build.image = kStore42;
  auto tap = writeFlatImage(ImageFormat::tap, build, "store42", true, false, {}, {});
  ASSERT_TRUE(tap);
  auto m = machine(zx::Model::Spectrum48K);
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->loadTap(*tap)) << m->errorText();
  // The stop reason is not checked because the program is not meant to run: the memory, the
  // untouched $9000 and the report on screen tell the outcome.
  m->run({.maxFrames = 300});
  EXPECT_EQ(m->readMemory(0x8000, kStore42.size()), kStore42) << m->screenDump();
  EXPECT_EQ(m->peek(0x9000), 0) << "the call stays behind REM";
  EXPECT_TRUE(m->screenContains("OK, 30:")) << m->screenDump();
}

TEST(RomLoad, BankedTapeLoadsEachBankAndStartsTheProgram) {
  ImageLayout layout;
  layout.blocks.push_back({kStore42, std::nullopt, 0x8000});
  layout.blocks.push_back({Bytes(300, 0xA1), 1u, 0xC000});
  // Sixteen bytes from $FFF0 end exactly at $FFFF, so bank 3 is checked at offsets $3FF0 and
  // $3FFF, the last byte of the window.
  layout.blocks.push_back({Bytes(16, 0xB3), 3u, 0xFFF0});
  layout.origin = layout.entry = 0x8000;
  auto tap = writeBankedImage(ImageFormat::tap, layout, "banked", true, true);
  ASSERT_TRUE(tap);
  auto m = machine(zx::Model::Spectrum128K);
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->loadTap(*tap)) << m->errorText();
  // $5B5C is BANKM, the system's copy of the last value sent to the paging port. It is read before
  // the tape runs, to compare with the port at the entry and with BANKM after the return.
  const std::uint8_t pagingBefore = m->peek(0x5B5C);
  // Stopping at the entry shows the state the loader hands over, before the program can change it.
  // The next run continues from there.
  const zx::RunResult atEntry = m->run({.maxFrames = 1500, .stopAtPc = 0x8000});
  ASSERT_EQ(zx::stopReasonName(atEntry.reason), "pc") << m->screenDump();
  EXPECT_TRUE(m->registers().iff1) << "the program starts with interrupts enabled";
  EXPECT_EQ(m->pagingPort(), pagingBefore) << "paging as the loader found it";
  const zx::RunResult r = m->run({.maxFrames = 100});
  EXPECT_EQ(zx::stopReasonName(r.reason), "returned") << m->screenDump();
  EXPECT_EQ(m->peek(0x9000), 42);
  for (std::uint16_t offset : {0, 299}) EXPECT_EQ(m->peekBank(1, offset), 0xA1) << offset;
  // The block is 300 bytes long, offsets 0 to 299, so offset 300 must still be zero.
  EXPECT_EQ(m->peekBank(1, 300), 0x00);
  EXPECT_EQ(m->peekBank(3, 0x3FF0), 0xB3);
  EXPECT_EQ(m->peekBank(3, 0x3FFF), 0xB3);
  EXPECT_EQ(m->peek(0x5B5C), pagingBefore) << "BANKM restored";
}

// The entry inside the image and a program at the very top are where the stack
// words, the pushed PC and the graphics could land on the program.
TEST(RomLoad, SnapshotsCallTheEntryFromTheirBasicLine) {
  // Sixteen data bytes put the code at $8010 when the image is loaded at $8000.
  Bytes dataThenCode(16, 0x55);
  dataThenCode.insert(dataThenCode.end(), kStore42.begin(), kStore42.end());
  struct Case {
    const char* what;
    Bytes image;
    std::uint16_t address, entry;
  };
  const Case cases[] = {
      {"entry at the origin", kStore42, 0x8000, 0x8000},
      {"entry after data", dataThenCode, 0x8000, 0x8010},
      {"program among the graphics", kStore42, 0xFF60, 0xFF60},
  };
  for (const Case& c : cases) {
    ImageLayout layout;
    layout.blocks.push_back({c.image, std::nullopt, c.address});
    layout.origin = c.address;
    layout.entry = c.entry;
    // For the entry at $8010 this gives $800F, inside the image. The writers must then choose a
    // lower RAMTOP, or the stack words would overwrite the data.
    const auto clear = static_cast<std::uint16_t>(c.entry - 1);
    for (const char* file : {"t.sna", "t.z80"}) {
      auto image = std::string(file) == "t.sna" ? writeSnaSnapshot(clear, layout) : writeZ80Snapshot(clear, layout);
      ASSERT_TRUE(image) << c.what << " " << file;
      auto m = machine(zx::Model::Spectrum48K);
      ASSERT_TRUE(m);
      ASSERT_TRUE(m->loadFile(file, *image)) << m->errorText();
      const zx::RunResult r = m->run({.maxFrames = 100, .stopAtPc = c.entry});
      EXPECT_EQ(zx::stopReasonName(r.reason), "pc") << c.what << " " << file << "\n" << m->screenDump();
      m->run({.maxFrames = 50});
      EXPECT_EQ(m->peek(0x9000), 42) << c.what << " " << file;
      // The image holds no code that changes itself, so a difference here means that the stack or
      // the system wrote over it.
      EXPECT_EQ(m->readMemory(c.address, c.image.size()), c.image) << c.what << " " << file;
      EXPECT_TRUE(m->screenContains("OK, 10:")) << c.what << " " << file << "\n" << m->screenDump();
    }
  }
}

}  // namespace
}  // namespace mvn

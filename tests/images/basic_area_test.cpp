// Blocks below and over the BASIC area on tapes and snapshots, and the 128K
// snapshots of a program for the 128K machine, read back with tzxlist,
// listbasic and libspectrum.
#include <gtest/gtest.h>
#include <libspectrum.h>

#include <memory>
#include <string>

#include "images/image_fixtures.h"
#include "images/images.h"
#include "support/test_support.h"

namespace mvn {
namespace {

using test::ScratchDir;

PlacedBlock fixed(std::uint16_t address, std::size_t size, std::uint8_t fill = 0xA5) {
  return PlacedBlock{Bytes(size, fill), std::nullopt, address};
}

std::string listed(const ScratchDir& dir, const std::string& tool, const Bytes& tape) {
  return test::runTool({tool, dir.write("t.tap", tape).string()}).output;
}

// A screen and a program: the screen is its own block, loaded by LOAD ""SCREEN$
// before the program's, and the CLEAR goes just below the program.
TEST(TapeBlocksBelowTheBasicArea, ScreenLoadsAsABlockOfItsOwn) {
  ScratchDir dir;
  const ImageLayout layout = layoutOf({fixed(0x8000, 100), fixed(0x4000, 6912, 0x0F)}, 0x8000);
  auto tape = writeBankedImage(ImageFormat::tap, layout, "game", true, true);
  ASSERT_TRUE(tape) << errorName(tape.error());
  EXPECT_EQ(listed(dir, "listbasic", *tape),
            "   10 CLEAR 32767\n   20 LOAD \"\"SCREEN$ \n   30 LOAD \"\"CODE \n   40 RANDOMIZE USR 32768\n");
  const std::string blocks = listed(dir, "tzxlist", *tape);
  const auto screen = blocks.find("Bytes: \"game      \" SCREEN$  16384, 6912\n");
  const auto program = blocks.find("Bytes: \"game      \" CODE  32768, 100\n");
  EXPECT_NE(screen, std::string::npos) << blocks;
  EXPECT_NE(program, std::string::npos) << blocks;
  EXPECT_LT(screen, program) << "the screen first, as the loader takes them";

  // A smaller block in screen memory and one in the printer buffer: LOAD ""CODE each.
  const ImageLayout parts = layoutOf({fixed(0x5B00, 200), fixed(0x8000, 10), fixed(0x4800, 2048)}, 0x8000);
  auto two = writeBankedImage(ImageFormat::tap, parts, "p", true, false);
  ASSERT_TRUE(two) << errorName(two.error());
  EXPECT_EQ(listed(dir, "listbasic", *two),
            "   10 CLEAR 32767\n   20 LOAD \"\"CODE \n   30 LOAD \"\"CODE \n   40 LOAD \"\"CODE \n"
            "   50 REM : RANDOMIZE USR 32768\n");
  const std::string more = listed(dir, "tzxlist", *two);
  EXPECT_LT(more.find("CODE  18432, 2048"), more.find("CODE  23296, 200")) << more;
  EXPECT_LT(more.find("CODE  23296, 200"), more.find("CODE  32768, 10")) << more;
}

TEST(TapeBlocksBelowTheBasicArea, BlocksOverTheSystemVariablesOrTheLoaderAreRefused) {
  struct Case {
    const char* what;
    std::vector<PlacedBlock> blocks;
    bool loader;
    ErrorCode error;
  };
  const Case cases[] = {
      {"from the printer buffer into the system variables", {fixed(0x5B00, 0x101)}, true,
       ErrorCode::BlockOverBasicArea},
      {"in the BASIC loader", {fixed(0x5D00, 10), fixed(0x4000, 6912)}, true, ErrorCode::BlockOverBasicArea},
      // CLEAR, LOAD ""CODE and RANDOMIZE USR take 44 bytes from $5CCB, the ROM 176 more.
      {"the last byte of the loader's room", {fixed(0x5DA6, 10)}, true, ErrorCode::BlockOverBasicArea},
      {"the first address after it", {fixed(0x5DA7, 10)}, true, ErrorCode::Ok},
      {"a screen's LOAD line takes nine bytes more", {fixed(0x5DAF, 10), fixed(0x4000, 6912)}, true,
       ErrorCode::BlockOverBasicArea},
      {"after that room", {fixed(0x5DB0, 10), fixed(0x4000, 6912)}, true, ErrorCode::Ok},
      {"the printer buffer of a 48K machine", {fixed(0x5B00, 0x100)}, true, ErrorCode::Ok},
      {"without the loader only the system variables", {fixed(0x5CCB, 10)}, false, ErrorCode::Ok},
      {"without the loader the system variables still", {fixed(0x5CCA, 10)}, false, ErrorCode::BlockOverBasicArea},
      {"two screen blocks over each other", {fixed(0x4000, 10), fixed(0x4009, 2), fixed(0x8000, 1)}, true,
       ErrorCode::OverlappingBlocks},
  };
  for (const Case& c : cases) {
    auto tape = writeBankedImage(ImageFormat::tzx, layoutOf(c.blocks, 0x8000), "x", c.loader, true);
    EXPECT_EQ(errorName(tape ? ErrorCode::Ok : tape.error()), errorName(c.error)) << c.what;
  }
  // The 128K machine keeps its own system variables in the printer buffer.
  FlatBuildResult build;
  build.origin = 0x5B00;
  build.image = Bytes(0x80, 0xC9);
  build.entry = 0x5B00;
  EXPECT_TRUE(writeFlatImage(ImageFormat::tap, build, "x", true, true, {}, {}));
  build.machine128k = true;
  auto refused = writeFlatImage(ImageFormat::tap, build, "x", true, true, {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(errorName(refused.error()), "BlockOverBasicArea");
  // A paged layout needs the 128K machine: its fixed blocks keep clear of $5B00 too.
  const ImageLayout paged =
      layoutOf({fixed(0x5B00, 0x10), fixed(0x8000, 10), PlacedBlock{Bytes{1}, 1u, 0xC000}}, 0x8000);
  auto banked = writeBankedImage(ImageFormat::tap, paged, "x", true, true);
  ASSERT_FALSE(banked);
  EXPECT_EQ(errorName(banked.error()), "BlockOverBasicArea");
}

TEST(TapeBlocksBelowTheBasicArea, MessageNamesTheBlockAndTheArea) {
  const PlacedBlock blocks[] = {fixed(0x4000, 6912), fixed(0x5B00, 0x3E8), fixed(0x8000, 1)};
  auto reserved = reservedTapeArea(blocks, false, true, true);
  ASSERT_TRUE(reserved);
  EXPECT_EQ(reserved->start, 0x5C00u);
  EXPECT_EQ(reserved->end, 0x5CCBu + 53 + 176) << "four lines of loader and the ROM's room";
  auto hit = blockInReservedArea(blocks, *reserved);
  ASSERT_TRUE(hit);
  EXPECT_EQ(describeReservedOverlap(*hit, *reserved),
            "at $5B00-$5EE7 overlaps the system variables and the BASIC loader ($5C00-$5DAF); it can load below "
            "$5C00 or from $5DB0 up");
  auto bare = reservedTapeArea(blocks, true, false, true);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->start, 0x5B00u);
  EXPECT_EQ(bare->end, 0x5CCBu);
  EXPECT_EQ(describeReservedOverlap(*hit, *bare),
            "at $5B00-$5EE7 overlaps the system variables ($5B00-$5CCA); it can load below $5B00 or from $5CCB up");
}

// ---- snapshots ----

Bytes page(libspectrum_snap* snap, int bank, std::size_t from, std::size_t count) {
  const libspectrum_byte* p = libspectrum_snap_pages(snap, bank);
  if (p == nullptr) return {};
  return Bytes(p + from, p + from + count);
}

// A 48K snapshot keeps a screen block apart from the program: the system
// variables between them stay as BASIC set them.
TEST(SnapshotBlocksBelowTheBasicArea, ScreenAndProgramAreEachInPlace) {
  const ImageLayout layout = layoutOf({fixed(0x4000, 6912, 0x3C), fixed(0x8000, 9)}, 0x8000);
  for (const char* name : {"s.sna", "s.z80"}) {
    SCOPED_TRACE(name);
    auto image = std::string(name) == "s.sna" ? writeSnaSnapshot(0x7FFF, layout) : writeZ80Snapshot(0x7FFF, layout);
    ASSERT_TRUE(image) << errorName(image.error());
    SnapPtr snap = readSnap(*image, name);
    ASSERT_TRUE(snap);
    EXPECT_EQ(page(snap.get(), 5, 0, 6912), Bytes(6912, 0x3C));
    EXPECT_EQ(page(snap.get(), 2, 0, 9), Bytes(9, 0xA5));
    EXPECT_EQ(page(snap.get(), 5, 0x1C3A, 1), (Bytes{0xFF}))
        << "IY's system variables at $5C3A are BASIC's";
    EXPECT_EQ(page(snap.get(), 5, 0x1CB2, 2), (Bytes{0xFF, 0x7F})) << "RAMTOP";
  }
}

// A program for the 128K machine gives 128K snapshots: bank 5, 2 and from
// $C000 up bank 0, which the paging register holds there, BANKM saying so.
TEST(Snapshot128kOfAFlatProgram, BanksAndPagingAsTheProgramStarts) {
  FlatBuildResult build;
  build.origin = 0x8000;
  build.image = Bytes(0x5000, 0x11);
  build.image[0x4000] = 0x22;  // the first byte at $C000
  build.entry = 0x8000;
  build.machine128k = true;
  for (ImageFormat format : {ImageFormat::z80, ImageFormat::sna}) {
    const char* name = format == ImageFormat::z80 ? "f.z80" : "f.sna";
    SCOPED_TRACE(name);
    auto image = writeFlatImage(format, build, "f", true, true, {}, {});
    ASSERT_TRUE(image) << errorName(image.error());
    SnapPtr snap = readSnap(*image, name);
    ASSERT_TRUE(snap);
    libspectrum_snap* s = snap.get();
    // The 128K SNA form names no machine: libspectrum takes it for a Pentagon's.
    EXPECT_EQ(libspectrum_snap_machine(s),
              format == ImageFormat::z80 ? LIBSPECTRUM_MACHINE_128 : LIBSPECTRUM_MACHINE_PENT);
    EXPECT_EQ(libspectrum_snap_out_128_memoryport(s), 0x10);
    EXPECT_EQ(libspectrum_snap_pc(s), 0x1B9E);
    EXPECT_EQ(libspectrum_snap_sp(s), 0x7FFC);
    EXPECT_EQ(page(s, 2, 0, 0x4000), Bytes(0x4000, 0x11));
    EXPECT_EQ(page(s, 0, 0, 2), (Bytes{0x22, 0x11}));
    EXPECT_EQ(page(s, 0, 0xFF58 - 0xC000, 8), (Bytes{0x00, 0x3C, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x00}))
        << "the user-defined graphics' A in bank 0";
    EXPECT_EQ(page(s, 5, 0x5B5C - 0x4000, 1), (Bytes{0x10})) << "BANKM";
    for (int bank : {1, 3, 4, 6, 7}) EXPECT_EQ(page(s, bank, 0, 0x4000), Bytes(0x4000, 0)) << bank;
  }
  build.machine128k = false;
  auto flat48 = writeFlatImage(ImageFormat::z80, build, "f", true, true, {}, {});
  ASSERT_TRUE(flat48);
  SnapPtr snap48 = readSnap(*flat48, "f.z80");
  ASSERT_TRUE(snap48);
  EXPECT_EQ(libspectrum_snap_machine(snap48.get()), LIBSPECTRUM_MACHINE_48);
}

// A split build's paged layout as a 128K SNA: each block in its bank.
TEST(Snapshot128kOfAFlatProgram, PagedLayoutIsA128KSna) {
  const ImageLayout layout =
      layoutOf({fixed(0x8000, 16), PlacedBlock{Bytes(8, 0x33), 3u, 0xC000}, PlacedBlock{Bytes(4, 0x77), 7u, 0xD000}},
               0x8000);
  auto sna = writeSnaSnapshot(0x7FFF, layout);
  ASSERT_TRUE(sna) << errorName(sna.error());
  EXPECT_EQ(sna->size(), 131103u);
  SnapPtr snap = readSnap(*sna, "b.sna");
  ASSERT_TRUE(snap);
  libspectrum_snap* s = snap.get();
  EXPECT_EQ(libspectrum_snap_machine(s), LIBSPECTRUM_MACHINE_PENT);
  EXPECT_EQ(libspectrum_snap_out_128_memoryport(s), 0x10);
  EXPECT_EQ(page(s, 3, 0, 8), Bytes(8, 0x33));
  EXPECT_EQ(page(s, 7, 0x1000, 4), Bytes(4, 0x77));
  EXPECT_EQ(page(s, 2, 0, 16), Bytes(16, 0xA5));
}

}  // namespace
}  // namespace mvn

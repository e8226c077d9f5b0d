// The bank-switching loader (checked against binutils) and the banked image entry.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/image_fixtures.h"
#include "images/images.h"
#include "support/test_support.h"

namespace mvn {
namespace {

using test::runTool;
using test::ScratchDir;

// No page number marks a block as fixed. The default fills differ, $11 here and $22 for paged
// blocks, so bytes that end up in the wrong block show in a comparison.
PlacedBlock fixedBlock(std::uint16_t address, std::size_t length, std::uint8_t fill = 0x11) {
  return {Bytes(length, fill), std::nullopt, address};
}
PlacedBlock pagedBlock(std::uint32_t page, std::uint16_t address, std::size_t length, std::uint8_t fill = 0x22) {
  return {Bytes(length, fill), page, address};
}
// The worked example: 100 fixed bytes at $8000, so the stub goes to $8064, then 200 bytes for bank
// 0 at $C000, with the entry at $8000.
ImageLayout exampleLayout() { return layoutOf({fixedBlock(0x8000, 100), pagedBlock(0, 0xC000, 200)}, 0x8000); }

// What the loader routine is meant to be, as assembly text for the oracle.
std::string stubAssembly(std::uint16_t base, const ImageLayout& layout) {
  // Labels appear only as differences from stub added to base, so the absolute addresses come out
  // right whatever origin the assembler uses. The opening saves the paging value from $5B5C and
  // sets bit 4 to select ROM 1, which holds the tape routine called below.
  std::string s = fmt::format(R"(
        .equ base, {:#x}
stub:   di
        ld a,(0x5B5C)
        ld (base + saved - stub),a
        ld a,(0x5B5C)
        or 0x10
        ld (0x5B5C),a
        ld bc,0x7FFD
        out (c),a
)",
                              base);
  // Each paged block adds 31 bytes, in layout order. Fixed blocks add none, since they are already
  // in memory when the stub runs.
  for (const PlacedBlock& block : layout.blocks) {
    if (!block.paged()) continue;
    // AND $F8 clears the three bank bits and keeps the ROM bit set by the opening. The ROM routine
    // at $0556 takes the address in IX, the length in DE, the flag byte in A and carry set for
    // loading; it returns with carry clear on an error.
    s += fmt::format(R"(
        ld a,(0x5B5C)
        and 0xF8
        or {}
        ld (0x5B5C),a
        ld bc,0x7FFD
        out (c),a
        ld ix,{:#x}
        ld de,{}
        ld a,0xFF
        scf
        call 0x0556
        jp nc,base + tape_error - stub
)",
                     *block.page, block.load_address, block.bytes.size());
  }
  // The normal path puts the saved paging back before it jumps to the entry. The error path lies
  // behind that jump, so it is reached only through the JP NC above, and ends in the ROM's tape
  // loading error. The last byte is the place for the saved paging value.
  s += fmt::format(R"(
        ld a,(base + saved - stub)
        ld (0x5B5C),a
        ld bc,0x7FFD
        out (c),a
        ei
        jp {:#x}
tape_error:
        ei
        rst 8
        .db 0x1A
saved:  .db 0
)",
                   layout.entry);
  return s;
}

TEST(BankSwitchStub, WorkedExampleBytes) {
  auto stub = buildBankSwitchStub(0x8064, exampleLayout());
  ASSERT_TRUE(stub);
  const Bytes expected = {
      // opening: save BANKM at $80A9, select ROM 1
      0xF3, 0x3A, 0x5C, 0x5B, 0x32, 0xA9, 0x80, 0x3A, 0x5C, 0x5B, 0xF6, 0x10, 0x32, 0x5C, 0x5B, 0x01, 0xFD, 0x7F,
      0xED, 0x79,
      // bank 0: 200 bytes at $C000, tape errors to $80A6
      0x3A, 0x5C, 0x5B, 0xE6, 0xF8, 0xF6, 0x00, 0x32, 0x5C, 0x5B, 0x01, 0xFD, 0x7F, 0xED, 0x79, 0xDD, 0x21, 0x00,
      0xC0, 0x11, 0xC8, 0x00, 0x3E, 0xFF, 0x37, 0xCD, 0x56, 0x05, 0xD2, 0xA6, 0x80,
      // closing at $8097: restore the paging, enable interrupts, jump to the entry
      0x3A, 0xA9, 0x80, 0x32, 0x5C, 0x5B, 0x01, 0xFD, 0x7F, 0xED, 0x79, 0xFB, 0xC3, 0x00, 0x80, 0xFB, 0xCF, 0x1A,
      0x00};
  EXPECT_EQ(*stub, expected);
  // Opening 20, closing 15, error path 3 and saved byte 1 make 39; the single paged block adds 31.
  // The saved byte is thus at $8064 + 69 = $80A9.
  EXPECT_EQ(stub->size(), 39u + 31u);
}

TEST(BankSwitchStub, MatchesTheAssembler) {
  struct Case {
    const char* what;
    std::uint16_t base;
    ImageLayout layout;
  };
  // The last case mixes fixed and paged blocks to show that fixed ones leave no trace in the stub,
  // that an empty bank still gets its load call, and that a block may sit on the very last
  // address, $FFFF.
  const std::vector<Case> cases = {
      {"worked example", 0x8064, exampleLayout()},
      {"no paged blocks", 0x9000, layoutOf({fixedBlock(0x8000, 0x1000)}, 0x8123)},
      {"three banks, one empty, fixed blocks between",
       0x6543,
       layoutOf({fixedBlock(0x6000, 0x543), pagedBlock(1, 0xC000, 16384), fixedBlock(0x7000, 1), pagedBlock(7, 0xE000, 0),
                 pagedBlock(4, 0xFFFF, 1)},
                0x6001)},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    std::string log;
    const Bytes expected = test::assembleZ80(dir, stubAssembly(c.base, c.layout), log);
    // An empty result means the assembler failed; its log is the useful part of the message.
    ASSERT_FALSE(expected.empty()) << c.what << "\n" << log;
    auto stub = buildBankSwitchStub(c.base, c.layout);
    ASSERT_TRUE(stub) << c.what;
    EXPECT_EQ(*stub, expected) << c.what;
  }
}

// Every case breaks one rule, mostly by a single byte, and has to give that rule's own error. The
// last case breaks two, where the earlier block in the layout decides.
TEST(BankedTape, RefusalsInLayoutOrder) {
  struct Case {
    const char* what;
    std::vector<PlacedBlock> blocks;
    ErrorCode error;
  };
  // It occupies $8000 to $8063, so the one-byte block at $8063 in the overlap case hits its last
  // byte.
  const PlacedBlock main = fixedBlock(0x8000, 100);
  // With one paged block the stub takes 70 bytes and has to end by $C000, where the switched
  // window begins. A fixed block of $1000 - 69 bytes at $B000 ends at $BFBB, which would put the
  // stub's end at $C001. Banks 2 and 5 are refused because they are permanently visible at $8000
  // and $4000.
  const std::vector<Case> cases = {
      {"only empty fixed blocks", {fixedBlock(0x8000, 0), pagedBlock(0, 0xC000, 1)}, ErrorCode::NoFixedRegionBlocks},
      {"no fixed blocks", {pagedBlock(0, 0xC000, 1)}, ErrorCode::NoFixedRegionBlocks},
      {"fixed blocks overlap", {main, fixedBlock(0x8063, 1), pagedBlock(0, 0xC000, 1)}, ErrorCode::OverlappingBlocks},
      {"fixed block in ROM", {fixedBlock(0x3FFF, 2), pagedBlock(0, 0xC000, 1)},
       ErrorCode::FixedBlockOutsideFixedRegion},
      {"fixed block into the window", {fixedBlock(0xBFFF, 2), pagedBlock(0, 0xC000, 1)},
       ErrorCode::FixedBlockOutsideFixedRegion},
      {"no room for the stub", {fixedBlock(0xB000, 0x1000), pagedBlock(0, 0xC000, 1)},
       ErrorCode::LoaderStubDoesNotFit},
      {"stub one byte too long", {fixedBlock(0xB000, 0x1000 - 69), pagedBlock(0, 0xC000, 1)},
       ErrorCode::LoaderStubDoesNotFit},
      {"bank 8", {main, pagedBlock(8, 0xC000, 1)}, ErrorCode::InvalidBankNumber},
      {"bank 2", {main, pagedBlock(2, 0xC000, 1)}, ErrorCode::BankIsFixedRegion},
      {"bank 5", {main, pagedBlock(5, 0xC000, 1)}, ErrorCode::BankIsFixedRegion},
      {"paged below the window", {main, pagedBlock(0, 0xBFFF, 1)}, ErrorCode::PagedBlockOutsideWindow},
      {"paged past the window", {main, pagedBlock(0, 0xF000, 0x1001)}, ErrorCode::PagedBlockOutsideWindow},
      {"first bad block decides", {main, pagedBlock(2, 0xC000, 1), pagedBlock(9, 0xC000, 1)},
       ErrorCode::BankIsFixedRegion},
  };
  for (const Case& c : cases) {
    // TAP and TZX have to refuse the same layouts with the same errors.
    for (bool plainTap : {true, false}) {
      auto tape = writeBankedTape(plainTap, "x", layoutOf(c.blocks, 0x8000), true, true);
      ASSERT_FALSE(tape) << c.what;
      EXPECT_EQ(errorName(tape.error()), errorName(c.error)) << c.what;
    }
  }
  // The counterpart of the 69 case: one byte less puts the stub's end at exactly $C000.
  auto fits = writeBankedTape(true, "x", layoutOf({fixedBlock(0xB000, 0x1000 - 70), pagedBlock(0, 0xC000, 1)}, 0xB000),
                              false, false);
  EXPECT_TRUE(fits) << "a stub ending exactly at $C000 fits";
}

TEST(BankedTape, BlocksOfTheWorkedExample) {
  const ImageLayout layout = exampleLayout();
  auto tap = writeBankedImage(ImageFormat::tap, layout, "banked-program.tap", true, true);
  ASSERT_TRUE(tap);
  auto stub = buildBankSwitchStub(0x8064, layout);
  ASSERT_TRUE(stub);
  TapeBuffer expected = startTapeFile(true);
  // The loader starts the stub at $8064, not the program; the stub jumps to the real entry once
  // the banks are loaded.
  ASSERT_TRUE(writeTapeLoaderProgram(expected, buildBasicLoader(0x8000, 0x8064, true)));
  // The stub travels in the same CODE block, directly behind the fixed bytes, so one LOAD brings
  // in both.
  Bytes code = layout.blocks[0].bytes;
  code.insert(code.end(), stub->begin(), stub->end());
  // Tape names have ten characters, so "banked-program.tap" is cut to "banked-pro".
  ASSERT_TRUE(writeTapeCodeBlock(expected, "banked-pro", 0x8000, code));
  // A bank's data has no header block, just the flag $FF that the stub asks the ROM for.
  Bytes data{0xFF};
  data.insert(data.end(), layout.blocks[1].bytes.begin(), layout.blocks[1].bytes.end());
  ASSERT_TRUE(writeTapeBlock(expected, data));
  EXPECT_EQ(*tap, expected.bytes);

  auto tzx = writeBankedImage(ImageFormat::tzx, layout, "banked-program.tap", true, true);
  ASSERT_TRUE(tzx);
  // TZX has a 10-byte file header, and each of the five blocks carries three bytes more than in
  // TAP: an ID and a two-byte pause.
  EXPECT_EQ(tzx->size(), 10 + tap->size() + 5 * 3);
}

TEST(BankedTape, EmptyPagedBlockStillLoads) {
  auto tap = writeBankedImage(ImageFormat::tap, layoutOf({fixedBlock(0x8000, 10), pagedBlock(3, 0xC000, 0)}, 0x8000),
                              "e", false, false);
  ASSERT_TRUE(tap);
  // The block is still on the tape with a length of 2: the flag $FF and its checksum $FF. The
  // stub's load call needs a block to read, even for zero bytes.
  EXPECT_EQ(Bytes(tap->end() - 4, tap->end()), (Bytes{0x02, 0x00, 0xFF, 0xFF}));
  auto stub = buildBankSwitchStub(0x800A, layoutOf({fixedBlock(0x8000, 10), pagedBlock(3, 0xC000, 0)}, 0x8000));
  ASSERT_TRUE(stub);
  // Offset 39 is 20 bytes of opening, 15 of paging and 4 of LD IX, so this is LD DE with a length
  // of zero.
  EXPECT_EQ(Bytes(stub->begin() + 39, stub->begin() + 42), (Bytes{0x11, 0x00, 0x00}));
}

TEST(BankedImage, LayoutWithoutPagesIsAPlainTape) {
  // Blocks are given out of address order, and the empty one at $7000 must not pull the start of
  // the image down from $8000.
  const ImageLayout layout = layoutOf({fixedBlock(0x9000, 2, 0xAA), fixedBlock(0x8000, 1, 0xBB), fixedBlock(0x7000, 0)},
                                      0x9000);
  auto tap = writeBankedImage(ImageFormat::tap, layout, "flat", true, false);
  ASSERT_TRUE(tap);
  TapeBuffer expected = startTapeFile(true);
  ASSERT_TRUE(writeTapeLoaderProgram(expected, buildBasicLoader(0x8000, 0x9000, false)));
  // The image runs from $8000 to $9001, hence $1002 bytes, with the gap between the blocks filled
  // with zeros. No stub is added, so the loader starts $9000 directly.
  Bytes image(0x1002, 0);
  image[0] = 0xBB;
  image[0x1000] = image[0x1001] = 0xAA;
  ASSERT_TRUE(writeTapeCodeBlock(expected, "flat", 0x8000, image));
  EXPECT_EQ(*tap, expected.bytes);

  auto empty = writeBankedImage(ImageFormat::tzx, layoutOf({fixedBlock(0x8000, 0)}, 0x8000), "e", true, true);
  ASSERT_FALSE(empty);
  EXPECT_EQ(errorName(empty.error()), "NoFixedRegionBlocks");

  // Without paged blocks the window at $C000 is ordinary RAM, so the limit is the end of memory:
  // $FF00 + $100 is exactly $10000, and one byte more is refused.
  auto wraps = writeBankedImage(ImageFormat::tap, layoutOf({fixedBlock(0xFF00, 0x100), fixedBlock(0x8000, 1)}, 0x8000),
                                "w", false, false);
  EXPECT_TRUE(wraps) << "ends exactly at the top";
  auto past = writeBankedImage(ImageFormat::tap, layoutOf({fixedBlock(0xFF00, 0x101)}, 0xFF00), "w", false, false);
  ASSERT_FALSE(past);
  EXPECT_EQ(errorName(past.error()), "DoesNotFit");
}

TEST(BankedImage, SnapshotsOfPagedLayouts) {
  auto sna = writeBankedImage(ImageFormat::sna, exampleLayout(), "s", true, true);
  ASSERT_TRUE(sna);
  // 49179 bytes for the 48K part, 4 more for the 128K state and five further banks of 16384.
  EXPECT_EQ(sna->size(), 131103u) << "the 128K form";
  auto z80 = writeBankedImage(ImageFormat::z80, exampleLayout(), "s", true, true);
  ASSERT_TRUE(z80);
  EXPECT_EQ((*z80)[30], 54) << "version 3 additional header";
  // Bytes 8 and 9 hold SP, low byte first; $7FFC is three below the $7FFF that CLEAR sets.
  EXPECT_EQ((*z80)[8] | ((*z80)[9] << 8), 0x7FFC) << "cleared to the entry minus one";
  auto flat48 = writeBankedImage(ImageFormat::z80, layoutOf({fixedBlock(0x8000, 4)}, 0x8000), "s", true, true);
  ASSERT_TRUE(flat48);
  // A nonzero PC here is what marks version 1. The address lies in the ROM, so the snapshot does
  // not resume at the program's own entry.
  EXPECT_EQ((*flat48)[6] | ((*flat48)[7] << 8), 0x1B9E) << "version 1 keeps the PC in the main header";
}

// Outside tools read the tapes here, so a mistake shared by the writers and the expectations built
// from them above would still show.
TEST(BankedTapeOracle, TzxlistAndListbasicReadTheBankedTape) {
  ScratchDir dir;
  const ImageLayout layout =
      layoutOf({fixedBlock(0x8000, 100), pagedBlock(0, 0xC000, 200), pagedBlock(6, 0xD000, 300)}, 0x8000);
  for (ImageFormat format : {ImageFormat::tap, ImageFormat::tzx}) {
    auto tape = writeBankedImage(format, layout, "bankdemo.tap", true, true);
    ASSERT_TRUE(tape);
    const auto file = dir.write(format == ImageFormat::tap ? "b.tap" : "b.tzx", *tape);
    auto listing = runTool({"tzxlist", file.string()});
    ASSERT_EQ(listing.status, 0) << listing.output;
    // Stub: 39 + 2 * 31 bytes after the 100 fixed bytes.
    for (const char* expected : {"Program: \"loader    \" LINE 1", "Bytes: \"bankdemo.t\" CODE  32768, 201",
                                 "Block length: 202 bytes", "Block length: 302 bytes", "--= Block #5 =--"})
      EXPECT_NE(listing.output.find(expected), std::string::npos) << expected << "\n" << listing.output;
    // Blocks are numbered from 0: two each for loader and code, then two banks, so #5 is the last
    // and #6 must be absent. Each bank's length counts its flag and checksum, 200 + 2 and 300 + 2.
    EXPECT_EQ(listing.output.find("FAIL"), std::string::npos) << listing.output;
    EXPECT_EQ(listing.output.find("--= Block #6 =--"), std::string::npos) << listing.output;
    auto basic = runTool({"listbasic", file.string()});
    ASSERT_EQ(basic.status, 0) << basic.output;
    // 32868 is $8064, the stub's address behind the 100 fixed bytes, and 32767 is one below the
    // load address.
    EXPECT_EQ(basic.output, "   10 CLEAR 32767\n   20 LOAD \"\"CODE \n   30 RANDOMIZE USR 32868\n");
  }
}

}  // namespace
}  // namespace mvn

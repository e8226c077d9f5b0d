// Snapshot RAM image, compression and the SNA and Z80 files, byte-exact and read
// back through libspectrum, snapdump and snapconv.
#include <gtest/gtest.h>
#include <libspectrum.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "images/image_fixtures.h"
#include "images/images.h"
#include "support/test_support.h"

namespace mvn {
namespace {

using test::runTool;
using test::ScratchDir;

// ram[0] stands for address $4000, so addresses must lie in $4000-$FFFF; a lower one would wrap
// the unsigned index. For example, $5CB2 reads ram[$1CB2].
std::uint8_t peek(const RamImage& image, std::uint32_t address) { return image.ram[address - 0x4000]; }
std::uint16_t peekWord(const RamImage& image, std::uint32_t address) {
  return static_cast<std::uint16_t>(peek(image, address) | (peek(image, address + 1) << 8));
}
// Works on the bare bytes, so it also serves images that are not wrapped in a RamImage. The slice
// must end by $10000: eight bytes from $FFF8 are the last that fit.
Bytes ramSlice(const Bytes& ram, std::uint32_t address, std::size_t length) {
  return Bytes(ram.begin() + (address - 0x4000), ram.begin() + (address - 0x4000 + length));
}

// The reading side of the Z80 block format, to check that compression keeps data.
Bytes decompressZ80(const Bytes& in) {
  Bytes out;
  for (std::size_t i = 0; i < in.size();) {
    // A run is four bytes, ED ED count value: ED ED 05 01 gives five 01 bytes. With fewer than
    // four bytes left, or after a lone ED, the byte is copied as it stands.
    if (i + 3 < in.size() && in[i] == 0xED && in[i + 1] == 0xED) {
      // Both arguments are bytes, and since they are not iterators this picks the count-and-value
      // insert, not the range one.
      out.insert(out.end(), in[i + 2], in[i + 3]);
      i += 4;
    } else {
      out.push_back(in[i++]);
    }
  }
  return out;
}

// Unlike layoutOf in the shared fixtures, the entry may differ from the load address, which the
// cases with an entry inside the image need.
ImageLayout flatLayout(Bytes image, std::uint16_t address, std::uint16_t entry) {
  ImageLayout layout;
  layout.blocks.push_back(PlacedBlock{std::move(image), std::nullopt, address});
  layout.origin = address;
  layout.entry = entry;
  return layout;
}

// The standard fixes the sequence mt19937 produces for a seed, so a failing case comes back with
// the same bytes on each run.
Bytes randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// ---- compression ----

TEST(Z80Compression, WorkedExamples) {
  struct Case {
    Bytes in, out;
  };
  // A count byte holds at most 255. 49152 zeros are 192 runs of 255, which make 48960, and one of
  // 192 ($C0): 193 runs of four bytes, 772 in total.
  Bytes zeros;
  for (int i = 0; i < 192; ++i) zeros.insert(zeros.end(), {0xED, 0xED, 0xFF, 0x00});
  zeros.insert(zeros.end(), {0xED, 0xED, 0xC0, 0x00});
  // The cases mark the thresholds. Five equal bytes become a run and four stay literal, but ED is
  // packed from two on, because a literal ED ED would read as a run. The byte after a lone ED is
  // copied literally and does not count towards a run: ED followed by five 01 bytes leaves four,
  // too few to pack.
  const std::vector<Case> cases = {
      {Bytes(49152, 0), zeros},
      {{0x01, 0x01, 0x01, 0x01, 0x01, 0xED, 0xED, 0xED, 0x05, 0xED, 0x06, 0x06, 0x07},
       {0xED, 0xED, 0x05, 0x01, 0xED, 0xED, 0x03, 0xED, 0x05, 0xED, 0x06, 0x06, 0x07}},
      {{0xED, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xED, 0x01, 0x01, 0x01, 0x01, 0x01}},
      {{0xED, 0xED}, {0xED, 0xED, 0x02, 0xED}},
      {{0xED}, {0xED}},
      {{0x07, 0x07, 0x07, 0x07}, {0x07, 0x07, 0x07, 0x07}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // The 0x99 already in the list shows that the function appends; the comparison below skips it.
    Bytes out{0x99};
    compressZ80Block(out, c.in);
    EXPECT_EQ(Bytes(out.begin() + 1, out.end()), c.out) << "appends after what the list holds";
  }
  EXPECT_EQ(zeros.size(), 772u);
}

TEST(Z80Compression, RoundTripsAwkwardData) {
  std::vector<Bytes> inputs = {randomBytes(5000, 1)};
  // Many ED bytes and short runs: the cases the format gets wrong most easily.
  Bytes awkward;
  std::mt19937 gen(7);
  // About a third of the bytes are ED and the rest are 0, 1 or 2, so lone EDs, ED pairs and short
  // runs meet in many orders.
  for (int i = 0; i < 20000; ++i) awkward.push_back((gen() % 3 == 0) ? 0xED : static_cast<std::uint8_t>(gen() % 3));
  inputs.push_back(awkward);
  // 600 is more than two full runs (255 + 255 + 90), so a long run of ED itself has to be split.
  inputs.push_back(Bytes(600, 0xED));
  for (const Bytes& in : inputs) {
    Bytes out;
    compressZ80Block(out, in);
    EXPECT_EQ(decompressZ80(out), in);
  }
}

// ---- flattening ----

TEST(FlattenBanks, JoinsFixedBlocksAndRefusesOverlapsAndPages) {
  struct Case {
    const char* what;
    std::vector<PlacedBlock> blocks;
    ErrorCode error;
    Bytes bytes;
    std::uint16_t address;
  };
  // The flat image runs from the lowest non-empty block to the end of the highest one, and the
  // empty block at $7000 does not pull the start down. Two bytes at $8002 end at $8004, where the
  // next block may begin. An end of $10000 still fits ($FFFE + 2) but $10001 does not. Page 0 is
  // still a page, unlike nullopt, and is refused even for an empty block.
  const std::vector<Case> cases = {
      {"no blocks", {}, ErrorCode::Ok, {}, 0},
      {"all empty", {{{}, std::nullopt, 0x8000}, {{}, std::nullopt, 0x9000}}, ErrorCode::Ok, {}, 0},
      {"touching", {{{1, 2}, std::nullopt, 0x8002}, {{3}, std::nullopt, 0x8004}}, ErrorCode::Ok, {1, 2, 3}, 0x8002},
      {"gap zero-filled, order free",
       {{{9}, std::nullopt, 0x8003}, {{}, std::nullopt, 0x7000}, {{7}, std::nullopt, 0x8000}},
       ErrorCode::Ok,
       {7, 0, 0, 9},
       0x8000},
      {"one shared byte", {{{1, 2}, std::nullopt, 0x8000}, {{3}, std::nullopt, 0x8001}}, ErrorCode::OverlappingBlocks,
       {}, 0},
      {"paged block, page 0", {{{1}, std::nullopt, 0x8000}, {{}, 0u, 0xC000}}, ErrorCode::BankedImageIsNotFlat, {}, 0},
      {"ends at $FFFF", {{{1, 2}, std::nullopt, 0xFFFE}}, ErrorCode::Ok, {1, 2}, 0xFFFE},
      {"runs past $FFFF", {{{1, 2, 3}, std::nullopt, 0xFFFE}}, ErrorCode::DoesNotFit, {}, 0},
  };
  for (const Case& c : cases) {
    auto flat = flattenBanks(c.blocks);
    if (c.error != ErrorCode::Ok) {
      // Error cases leave the loop here, because a failed result has no bytes or address to
      // compare.
      ASSERT_FALSE(flat) << c.what;
      EXPECT_EQ(errorName(flat.error()), errorName(c.error)) << c.what;
      continue;
    }
    ASSERT_TRUE(flat) << c.what;
    EXPECT_EQ(flat->bytes, c.bytes) << c.what;
    // An empty result has no meaningful start, so its address is not checked.
    if (!c.bytes.empty()) {
      EXPECT_EQ(flat->address, c.address) << c.what;
    }
  }
}

// ---- RAM image ----

TEST(RamImage, HoldsTheBasicSystemTheLineAndTheProgram) {
  const Bytes program = {0x3E, 0x01, 0xC9};
  // CLEAR 32767 puts RAMTOP just below the program at 32768. Most of the values that follow derive
  // from these two numbers or from the length of the BASIC line.
  auto image = buildRamImage(32767, 32768, program, 32768);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->ram.size(), kRamSize);
  EXPECT_EQ(peek(*image, 0x4000), 0);
  EXPECT_EQ(peek(*image, 0x5800), 0x38);
  EXPECT_EQ(peek(*image, 0x5AFF), 0x38);
  EXPECT_EQ(peek(*image, 0x5B00), 0);
  EXPECT_EQ(peekWord(*image, 0x5C36), 0x3C00);  // CHARS
  EXPECT_EQ(peekWord(*image, 0x5C53), 0x5CCB);  // PROG
  EXPECT_EQ(peekWord(*image, 0x5C7B), 0xFF58);  // UDG
  EXPECT_EQ(peekWord(*image, 0x5CB4), 0xFFFF);  // P_RAMT
  // ERR_SP is RAMTOP - 3: 32767 - 3 = 32764. SP starts at the same address.
  EXPECT_EQ(peekWord(*image, 0x5C3D), 32764);   // ERR_SP
  // The BASIC line takes 19 bytes, four of header and 15 of text, so $5CCB + $13 = $5CDE. One end
  // marker brings E_LINE to $5CDF, and the three bytes of the edit line bring WORKSP to $5CE2. A
  // change to the line's length moves all of these.
  EXPECT_EQ(peekWord(*image, 0x5C4B), 0x5CDE);  // VARS
  EXPECT_EQ(peekWord(*image, 0x5C59), 0x5CDF);  // E_LINE
  EXPECT_EQ(peekWord(*image, 0x5C61), 0x5CE2);  // WORKSP
  EXPECT_EQ(peekWord(*image, 0x5C63), 0x5CE2);  // STKBOT
  EXPECT_EQ(peekWord(*image, 0x5C65), 0x5CE2);  // STKEND
  EXPECT_EQ(peekWord(*image, 0x5CB2), 32767);   // RAMTOP
  EXPECT_EQ(ramSlice(image->ram, 0x5CB6, 21),
            (Bytes{0xF4, 0x09, 0xA8, 0x10, 0x4B, 0xF4, 0x09, 0xC4, 0x15, 0x53, 0x81, 0x0F, 0xC4, 0x15, 0x52, 0xF4,
                   0x09, 0xC4, 0x15, 0x50, 0x80}));
  // 10 IF USR 32768 THEN, then the end of the variables and the edit line RUN.
  EXPECT_EQ(ramSlice(image->ram, 0x5CCB, 23),
            (Bytes{0x00, 0x0A, 0x0F, 0x00, 0xFA, 0xC0, 0x33, 0x32, 0x37, 0x36, 0x38, 0x0E, 0x00, 0x00, 0x00, 0x80,
                   0x00, 0xCB, 0x0D, 0x80, 0xF7, 0x0D, 0x80}));
  // These four bytes fill 32764 to 32767, from ERR_SP up to and including RAMTOP, so the program
  // can begin at the very next address.
  EXPECT_EQ(ramSlice(image->ram, 32764, 4), (Bytes{0x03, 0x13, 0x00, 0x3E}));
  EXPECT_EQ(ramSlice(image->ram, 0xFF58, 8), (Bytes{0x00, 0x3C, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x00}));
  EXPECT_EQ(ramSlice(image->ram, 0xFFF8, 8), (Bytes{0x00, 0x42, 0x42, 0x42, 0x42, 0x42, 0x3C, 0x00}));
  EXPECT_EQ(ramSlice(image->ram, 32768, 3), program);
  EXPECT_EQ(image->regs.sp, 32764);
  EXPECT_EQ(image->regs.pc, 0x1B9E);
}

// The stack words below RAMTOP, the graphics and the program must not land on
// each other, whatever address the caller asks to clear.
TEST(RamImage, StackWordsNeverCollideWithProgramOrGraphics) {
  // The system needs the bytes from RAMTOP - 3 to RAMTOP, plus `pushed` bytes below them. If that
  // area meets the program or the graphics at $FF58, RAMTOP must move below the obstacle.
  struct Case {
    const char* what;
    std::uint16_t clear, entry, imageAddress;
    std::size_t imageLength;
    unsigned pushed;
    std::uint16_t ramtop;  // where the system must end up
  };
  // The 100-byte program at $8000 ends at $8063. Clearing to $8067 puts the stack words at
  // $8064-$8067, which just fits; two pushed bytes would reach $8062, so RAMTOP drops to $7FFF. In
  // the last case the program fills $FF00-$FF57 and leaves no gap under the graphics, so RAMTOP
  // goes below both, to $FEFF.
  const std::vector<Case> cases = {
      {"clear just below the program stays", 0x7FFF, 0x8000, 0x8000, 100, 0, 0x7FFF},
      {"entry inside the program moves below it", 0x8031, 0x8032, 0x8000, 100, 0, 0x7FFF},
      {"stack just clear of the program's end", 0x8067, 0x8068, 0x8000, 100, 0, 0x8067},
      {"the pushed PC needs room too", 0x8067, 0x8068, 0x8000, 100, 2, 0x7FFF},
      {"high program: below the graphics", 0xFF5F, 0xFF60, 0xFF60, 16, 0, 0xFF57},
      {"clear among the graphics", 0xFFFE, 0xFFFF, 0x9000, 1, 0, 0xFF57},
      {"program right below the graphics", 0xFF00, 0xFF01, 0xFF00, 0x58, 2, 0xFEFF},
  };
  for (const Case& c : cases) {
    // The clear address doubles as the seed, which keeps the contents repeatable. Random bytes
    // make a stray stack word inside the program show up in the comparison.
    const Bytes program = randomBytes(c.imageLength, c.clear);
    auto image = buildRamImage(c.clear, c.entry, program, c.imageAddress, c.pushed);
    ASSERT_TRUE(image) << c.what;
    EXPECT_EQ(peekWord(*image, 0x5CB2), c.ramtop) << c.what;
    EXPECT_EQ(peekWord(*image, 0x5C3D), c.ramtop - 3) << c.what;
    EXPECT_EQ(image->regs.sp, c.ramtop - 3) << c.what;
    EXPECT_EQ(ramSlice(image->ram, c.ramtop - 3, 4), (Bytes{0x03, 0x13, 0x00, 0x3E})) << c.what;
    EXPECT_EQ(ramSlice(image->ram, c.imageAddress, c.imageLength), program) << c.what;
    // A program that reaches beyond $FF58 rightly replaces some of the graphics, so they are
    // compared only when it ends before them.
    if (c.imageAddress + c.imageLength <= 0xFF58) {
      EXPECT_EQ(ramSlice(image->ram, 0xFF58, 8), (Bytes{0x00, 0x3C, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x00})) << c.what;
    }
    // The line still calls the entry the caller asked for.
    const std::string digits = std::to_string(c.entry);
    // $5CD1 is PROG ($5CCB) plus four bytes of line header and two tokens, where the digits of the
    // address begin. The entries in the table all have five digits, which the fixed length relies
    // on.
    EXPECT_EQ(std::string(image->ram.begin() + (0x5CD1 - 0x4000), image->ram.begin() + (0x5CD1 - 0x4000 + 5)),
              digits)
        << c.what;
  }
}

TEST(RamImage, AddressesOutsideRamAreRefused) {
  struct Case {
    const char* what;
    std::uint16_t clear, entry, imageAddress;
    std::size_t imageLength;
    unsigned pushed;
    ErrorCode error;
  };
  // RAM starts at $4000 and the lowest stack byte is the clear address - 3 - pushed. So $4002
  // reaches down to $3FFF, and so does $4004 with two pushed bytes. In the last case the image
  // covers $4000-$8FFF: the stack would fall inside it, and below it there is only ROM.
  const std::vector<Case> cases = {
      {"entry in ROM", 0x7FFF, 0x3FFF, 0x8000, 1, 0, ErrorCode::OrgBelowRam},
      {"image in ROM", 0x7FFF, 0x8000, 0x3FFF, 2, 0, ErrorCode::OrgBelowRam},
      {"image past the top", 0x7FFF, 0x8000, 0xFFFF, 2, 0, ErrorCode::DoesNotFit},
      {"clear too low", 0x4002, 0x8000, 0x8000, 1, 0, ErrorCode::OrgBelowRam},
      {"clear too low for a pushed PC", 0x4004, 0x8000, 0x8000, 1, 2, ErrorCode::OrgBelowRam},
      {"no room below an image at the bottom", 0x8000, 0x8001, 0x4000, 0x5000, 0, ErrorCode::OrgBelowRam},
  };
  for (const Case& c : cases) {
    auto image = buildRamImage(c.clear, c.entry, Bytes(c.imageLength, 1), c.imageAddress, c.pushed);
    ASSERT_FALSE(image) << c.what;
    EXPECT_EQ(errorName(image.error()), errorName(c.error)) << c.what;
  }
  // The lowest clear addresses that work, one above the refused ones: both stacks then begin
  // exactly at $4000. The program is empty, so its load address of 0 does not matter.
  EXPECT_TRUE(buildRamImage(0x4003, 0x4000, {}, 0));
  EXPECT_TRUE(buildRamImage(0x4005, 0x4000, {}, 0, 2));
}

// ---- SNA ----

TEST(SnaSnapshot, HeaderRamAndPushedPc) {
  auto sna = writeSnaSnapshot(0x7FFF, flatLayout({0xAA, 0xBB}, 0x8000, 0x8000));
  ASSERT_TRUE(sna);
  // 27 bytes of header and the 49152 bytes of RAM.
  ASSERT_EQ(sna->size(), 49179u);
  // The SNA header has no field for the PC, so the PC lies on the stack and the stored SP is two
  // lower than in the RAM image: $7FFA instead of $7FFC.
  const Bytes header = {0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3A, 0x5C, 0, 0, 0x04, 0, 0, 0,
                        0xFA, 0x7F, 0x01, 0x07};
  EXPECT_EQ(Bytes(sna->begin(), sna->begin() + 27), header);
  // Turns a Spectrum address into a file offset: skip the header, then count from $4000.
  auto at = [&](std::uint32_t address) { return (*sna)[27 + address - 0x4000]; };
  // The pushed PC, $1B9E, low byte first. The first stack word follows at $7FFC, untouched by the
  // push.
  EXPECT_EQ(at(0x7FFA), 0x9E);
  EXPECT_EQ(at(0x7FFB), 0x1B);
  EXPECT_EQ(at(0x7FFC), 0x03);
  EXPECT_EQ(at(0x8000), 0xAA);
  EXPECT_EQ(at(0x8001), 0xBB);
}

TEST(SnaSnapshot, RefusesPagedBlocksAndOverlaps) {
  // A paged layout makes the 128K form, whose pages go in the window only.
  ImageLayout paged = flatLayout({1}, 0x8000, 0x8000);
  // One block with a page is enough to select the 128K form. Its address, $8000, lies below the
  // window at $C000, which is the error expected here.
  paged.blocks.push_back({{1, 2}, 0u, 0x8000});
  auto sna = writeSnaSnapshot(0x7FFF, paged);
  ASSERT_FALSE(sna);
  EXPECT_EQ(errorName(sna.error()), "PagedBlockOutsideWindow");
  ImageLayout overlap = flatLayout({1, 2}, 0x8000, 0x8000);
  // The first block covers $8000 and $8001, so the two share one byte.
  overlap.blocks.push_back({{3}, std::nullopt, 0x8001});
  auto sna2 = writeSnaSnapshot(0x7FFF, overlap);
  ASSERT_FALSE(sna2);
  EXPECT_EQ(errorName(sna2.error()), "OverlappingBlocks");
}

TEST(SnaSnapshot, EmptyLayoutHoldsOnlyTheSystem) {
  ImageLayout layout;
  // A block without bytes must neither count as a program nor limit where the stack goes.
  layout.blocks.push_back({{}, std::nullopt, 0x9000});
  layout.entry = 0x9000;
  auto sna = writeSnaSnapshot(0x8FFF, layout);
  // The trailing 2 reserves room for the pushed PC but does not write it. The two bytes are
  // therefore patched in below before the whole RAM is compared.
  auto ram = buildRamImage(0x8FFF, 0x9000, {}, 0, 2);
  ASSERT_TRUE(sna && ram);
  Bytes expected = ram->ram;
  expected[0x8FFA - 0x4000] = 0x9E;
  expected[0x8FFB - 0x4000] = 0x1B;
  EXPECT_EQ(Bytes(sna->begin() + 27, sna->end()), expected);
}

// ---- Z80 ----

TEST(Z80Snapshot, Version1HeaderAndCompressedRam) {
  const ImageLayout layout = flatLayout({0x01, 0x02, 0x03}, 0x8000, 0x8000);
  auto z80 = writeZ80Snapshot(0x7FFF, layout);
  // Nothing is reserved for a pushed PC, because this format keeps the PC in its header.
  auto ram = buildRamImage(0x7FFF, 0x8000, layout.blocks[0].bytes, 0x8000);
  ASSERT_TRUE(z80 && ram);
  // PC and SP stand at offsets 6 and 8, so SP is $7FFC without a push. The flags byte $2E combines
  // the border colour, 7 shifted left by one ($0E), with $20 for compressed RAM.
  const Bytes header = {0, 0, 0, 0, 0, 0, 0x9E, 0x1B, 0xFC, 0x7F, 0x3F, 0, 0x2E, 0, 0,
                        0, 0, 0, 0, 0, 0, 0,    0,    0x3A, 0x5C, 0,    0,    1, 1, 1};
  EXPECT_EQ(Bytes(z80->begin(), z80->begin() + 30), header);
  // The end marker is cut off before decompressing: the reader above would copy its four bytes as
  // data and the RAM would come out too long.
  EXPECT_EQ(Bytes(z80->end() - 4, z80->end()), (Bytes{0x00, 0xED, 0xED, 0x00}));
  EXPECT_EQ(decompressZ80(Bytes(z80->begin() + 30, z80->end() - 4)), ram->ram);
}

// The tests address these blocks by index: 0 is fixed at $8000 (bank 2), 1 is in bank 0 and 2
// fills bank 7. New blocks belong at the end. The single byte at $FFFF tests the last offset of a
// bank, and $6000 falls in bank 5.
ImageLayout bankedLayout() {
  ImageLayout layout = flatLayout(randomBytes(100, 3), 0x8000, 0x8000);
  layout.blocks.push_back({randomBytes(200, 4), 0u, 0xC000});
  layout.blocks.push_back({randomBytes(16384, 5), 7u, 0xC000});  // does not compress: stored raw
  layout.blocks.push_back({{0x44}, 1u, 0xFFFF});
  layout.blocks.push_back({{0x55, 0x66}, std::nullopt, 0x6000});
  return layout;
}

TEST(Z80Snapshot, Version3HoldsEightBanks) {
  const ImageLayout layout = bankedLayout();
  auto z80 = writeZ80Snapshot(0x7FFF, layout);
  ASSERT_TRUE(z80);
  // A PC of zero in the first header announces the longer form, whose real PC is in the extra
  // header. $0E lacks the $20 of version 1, because here each page block tells whether it is
  // compressed.
  const Bytes header = {0, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0x7F, 0x3F, 0, 0x0E, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0x3A, 0x5C, 0, 0, 1,    1, 1};
  EXPECT_EQ(Bytes(z80->begin(), z80->begin() + 30), header);
  // Two length bytes and the 54 bytes they announce make 56, so the page blocks start at 30 + 56 =
  // 86. Entry 2 holds the PC, low byte first, and entry 5 the paging port value.
  Bytes extra(56, 0);
  extra[0] = 54;
  extra[2] = 0x9E;
  extra[3] = 0x1B;
  extra[4] = 4;
  extra[5] = 0x10;
  EXPECT_EQ(Bytes(z80->begin() + 30, z80->begin() + 86), extra);
  // Walk the page blocks.
  std::size_t pos = 86;
  std::vector<Bytes> banks;
  while (pos < z80->size()) {
    // A page block starts with a two-byte length, low byte first, and a page number that is the
    // bank plus 3. Checking it against banks.size() also fixes the order, bank 0 first.
    const std::size_t length = (*z80)[pos] | ((*z80)[pos + 1] << 8);
    EXPECT_EQ((*z80)[pos + 2], banks.size() + 3);
    pos += 3;
    // $FFFF is not a length here but marks 16384 uncompressed bytes, as for the random data of
    // bank 7.
    if (length == 0xFFFF) {
      banks.emplace_back(z80->begin() + pos, z80->begin() + pos + 16384);
      pos += 16384;
    } else {
      banks.push_back(decompressZ80(Bytes(z80->begin() + pos, z80->begin() + pos + length)));
      pos += length;
    }
  }
  ASSERT_EQ(banks.size(), 8u);
  EXPECT_EQ(Bytes(banks[0].begin(), banks[0].begin() + 200), layout.blocks[1].bytes);
  EXPECT_EQ(banks[7], layout.blocks[2].bytes);
  // Address $FFFF is offset $3FFF of the window at $C000.
  EXPECT_EQ(banks[1][0x3FFF], 0x44);
  EXPECT_EQ(Bytes(banks[2].begin(), banks[2].begin() + 100), layout.blocks[0].bytes);
  EXPECT_EQ(banks[5][0x2000], 0x55);  // $6000
  // $5B5C lies in bank 5, which is mapped at $4000. The value must agree with the port value in
  // the extra header, or the system's copy and the real paging would differ.
  EXPECT_EQ(banks[5][0x5B5C - 0x4000], 0x10);  // BANKM
  EXPECT_EQ(banks[5][0x5CB2 - 0x4000] | (banks[5][0x5CB3 - 0x4000] << 8), 0x7FFF);
  // The layout puts nothing in these banks, yet the file must still hold them, filled with zeros.
  for (std::size_t b : {3u, 4u, 6u}) EXPECT_EQ(banks[b], Bytes(16384, 0)) << b;
}

TEST(Z80Snapshot, Version3Refusals) {
  struct Case {
    const char* what;
    std::uint16_t clear;
    std::vector<PlacedBlock> blocks;
    ErrorCode error;
  };
  const PlacedBlock main{{1}, std::nullopt, 0x8000};
  // Each layout has a paged block, which selects the 128K form. Fixed blocks must stay within
  // $4000-$BFFF, so two bytes at $BFFF are one too many, and an empty block is checked as well.
  // Banks 2 and 5 are permanently mapped there and cannot be paged targets. Blocks are judged in
  // list order: bank 9 is reported before bank 2.
  const std::vector<Case> cases = {
      {"clear in the window", 0xC000, {main, {{1}, 0u, 0xC000}}, ErrorCode::ClearAddressInPagingWindow},
      {"empty fixed block in ROM", 0x7FFF, {main, {{}, std::nullopt, 0x3000}, {{1}, 0u, 0xC000}},
       ErrorCode::FixedBlockOutsideFixedRegion},
      {"fixed block into the window", 0x7FFF, {{{1, 2}, std::nullopt, 0xBFFF}, {{1}, 0u, 0xC000}},
       ErrorCode::FixedBlockOutsideFixedRegion},
      {"fixed blocks overlap", 0x7FFF, {main, {{1}, std::nullopt, 0x8000}, {{1}, 0u, 0xC000}},
       ErrorCode::OverlappingBlocks},
      {"bank 8", 0x7FFF, {main, {{1}, 8u, 0xC000}}, ErrorCode::InvalidBankNumber},
      {"bank 2", 0x7FFF, {main, {{1}, 2u, 0xC000}}, ErrorCode::BankIsFixedRegion},
      {"bank 5", 0x7FFF, {main, {{1}, 5u, 0xC000}}, ErrorCode::BankIsFixedRegion},
      {"paged below the window", 0x7FFF, {main, {{1}, 0u, 0xBFFF}}, ErrorCode::PagedBlockOutsideWindow},
      {"paged past the window", 0x7FFF, {main, {{1, 2}, 0u, 0xFFFF}}, ErrorCode::PagedBlockOutsideWindow},
      {"same bank twice", 0x7FFF, {main, {{1, 2}, 3u, 0xC000}, {{1}, 3u, 0xC001}}, ErrorCode::OverlappingBlocks},
      {"first bad block decides", 0x7FFF, {main, {{1}, 9u, 0xC000}, {{1}, 2u, 0xC000}}, ErrorCode::InvalidBankNumber},
  };
  for (const Case& c : cases) {
    ImageLayout layout;
    layout.blocks = c.blocks;
    layout.entry = 0x8000;
    auto z80 = writeZ80Snapshot(c.clear, layout);
    ASSERT_FALSE(z80) << c.what;
    EXPECT_EQ(errorName(z80.error()), errorName(c.error)) << c.what;
  }
  // The same bank in two different blocks that do not overlap is fine.
  ImageLayout ok;
  // One byte at $C000 and one at $C001 touch without overlapping; the refused case above has two
  // bytes at $C000.
  ok.blocks = {main, {{1}, 3u, 0xC000}, {{1}, 3u, 0xC001}};
  ok.entry = 0x8000;
  EXPECT_TRUE(writeZ80Snapshot(0x7FFF, ok));
}

TEST(Z80Snapshot, Version3KeepsTheStackOffFixedBlocks) {
  // An asset right below the entry: RAMTOP moves below the asset.
  ImageLayout layout = flatLayout({0xC9}, 0x8000, 0x8000);
  // The asset fills $7F00-$7FFF, where clearing to $7FFF would put the stack words.
  layout.blocks.push_back({Bytes(0x100, 0x77), std::nullopt, 0x7F00});
  layout.blocks.push_back({{1}, 0u, 0xC000});
  auto z80 = writeZ80Snapshot(0x7FFF, layout);
  ASSERT_TRUE(z80);
  // Offset 8 of the header is SP, and SP is RAMTOP - 3.
  EXPECT_EQ((*z80)[8] | ((*z80)[9] << 8), 0x7EFF - 3);
}

// ---- the flat build as a snapshot ----

TEST(FlatImageSnapshot, ClearsBelowTheStartAndIgnoresTapeOptions) {
  struct Case {
    const char* what;
    ImageFormat format;
    std::uint64_t origin;
    std::optional<std::int64_t> entry;
    std::uint16_t sp;  // as the file stores it
    ErrorCode error;
  };
  // SP comes from the start of the image, not from the entry: $8000 - 1 - 3 = $7FFC even when the
  // entry is $8002. An SNA stores two less for the pushed PC. The refused cases leave sp at 0,
  // which is not compared.
  const std::vector<Case> cases = {
      {"z80, entry at the origin", ImageFormat::z80, 0x8000, 0x8000, 0x7FFC, ErrorCode::Ok},
      {"z80, no entry: the origin", ImageFormat::z80, 0x6000, std::nullopt, 0x5FFC, ErrorCode::Ok},
      {"z80, entry inside the image", ImageFormat::z80, 0x8000, 0x8002, 0x7FFC, ErrorCode::Ok},
      {"sna, entry at the origin", ImageFormat::sna, 0x8000, 0x8000, 0x7FFA, ErrorCode::Ok},
      {"sna, entry inside the image", ImageFormat::sna, 0x8000, 0x8003, 0x7FFA, ErrorCode::Ok},
      {"sna, image in ROM", ImageFormat::sna, 0, std::nullopt, 0, ErrorCode::OrgBelowRam},
      {"z80, entry in ROM", ImageFormat::z80, 0x8000, 0x0100, 0, ErrorCode::OrgBelowRam},
  };
  FlatBuildResult build;
  build.image = {0x00, 0x00, 0x00, 0xC9};
  const std::vector<AppendedBlock> appended = {{"x", {1}}};
  for (const Case& c : cases) {
    build.origin = c.origin;
    build.entry = c.entry;
    // The loader and autorun flags and the appended blocks mean something for a tape only. Passing
    // them shows that a snapshot neither fails nor changes because of them.
    auto image = writeFlatImage(c.format, build, "name", true, true, appended, appended);
    if (c.error != ErrorCode::Ok) {
      ASSERT_FALSE(image) << c.what;
      EXPECT_EQ(errorName(image.error()), errorName(c.error)) << c.what;
      continue;
    }
    ASSERT_TRUE(image) << c.what;
    // SP is at offset 23 in an SNA header and at 8 in a Z80 header.
    const std::size_t spAt = c.format == ImageFormat::sna ? 23 : 8;
    EXPECT_EQ((*image)[spAt] | ((*image)[spAt + 1] << 8), c.sp) << c.what;
    if (c.format == ImageFormat::sna) {
      EXPECT_EQ(image->size(), 49179u) << c.what;
    }
  }
}

// ---- outside readers ----

// RAM $4000-$FFFF as the reader sees it (banks 5, 2 and 0 on a 48K machine).
Bytes snapRam48(libspectrum_snap* snap) {
  Bytes ram;
  // Bank order 5, 2, 0 follows the addresses $4000, $8000 and $C000, so the result lines up with
  // RamImage::ram. A missing page gives an empty list, which the callers' size check catches.
  for (int page : {5, 2, 0}) {
    const libspectrum_byte* p = libspectrum_snap_pages(snap, page);
    if (p == nullptr) return {};
    ram.insert(ram.end(), p, p + 16384);
  }
  return ram;
}

TEST(SnapshotOracle, LibspectrumReadsRegistersAndRam) {
  const Bytes program = randomBytes(1000, 11);
  const ImageLayout layout = flatLayout(program, 0x9000, 0x9010);
  // The writers get $900F, inside the program at $9000, and must move the stack below it. Building
  // the expectation with $8FFF directly checks that move against a second path.
  auto expected = buildRamImage(0x8FFF, 0x9010, program, 0x9000, 2);
  ASSERT_TRUE(expected);
  struct Case {
    const char* file;
    Result<Bytes> image;
  };
  const std::vector<Case> cases = {{"test.sna", writeSnaSnapshot(0x900F, layout)},
                                   {"test.z80", writeZ80Snapshot(0x900F, layout)}};
  for (const Case& c : cases) {
    ASSERT_TRUE(c.image) << c.file;
    SnapPtr snap = readSnap(*c.image, c.file);
    ASSERT_TRUE(snap) << c.file;
    libspectrum_snap* s = snap.get();
    EXPECT_EQ(libspectrum_snap_machine(s), LIBSPECTRUM_MACHINE_48) << c.file;
    EXPECT_EQ(libspectrum_snap_pc(s), 0x1B9E) << c.file;
    EXPECT_EQ(libspectrum_snap_sp(s), 0x8FFC) << c.file;  // the entry sits inside the program
    EXPECT_EQ(libspectrum_snap_iy(s), 0x5C3A) << c.file;
    EXPECT_EQ(libspectrum_snap_i(s), 0x3F) << c.file;
    EXPECT_EQ(libspectrum_snap_im(s), 1) << c.file;
    EXPECT_EQ(libspectrum_snap_iff1(s), 1) << c.file;
    EXPECT_EQ(libspectrum_snap_out_ula(s) & 7, 7) << c.file;
    Bytes ram = snapRam48(s);
    ASSERT_EQ(ram.size(), kRamSize);
    // The reader pops the PC but may leave its bytes; compare around them.
    ram[0x8FFA - 0x4000] = expected->ram[0x8FFA - 0x4000];
    ram[0x8FFB - 0x4000] = expected->ram[0x8FFB - 0x4000];
    EXPECT_EQ(ram, expected->ram) << c.file;
  }
}

TEST(SnapshotOracle, LibspectrumReads128KSnapshot) {
  const ImageLayout layout = bankedLayout();
  auto z80 = writeZ80Snapshot(0x7FFF, layout);
  ASSERT_TRUE(z80);
  SnapPtr snap = readSnap(*z80, "banked.z80");
  ASSERT_TRUE(snap);
  libspectrum_snap* s = snap.get();
  EXPECT_EQ(libspectrum_snap_machine(s), LIBSPECTRUM_MACHINE_128);
  EXPECT_EQ(libspectrum_snap_pc(s), 0x1B9E);
  EXPECT_EQ(libspectrum_snap_sp(s), 0x7FFC);
  EXPECT_EQ(libspectrum_snap_out_128_memoryport(s), 0x10);
  const libspectrum_byte* bank0 = libspectrum_snap_pages(s, 0);
  // Bank 7 is the block stored raw, so libspectrum's reading of the $FFFF length is covered too.
  const libspectrum_byte* bank7 = libspectrum_snap_pages(s, 7);
  const libspectrum_byte* bank2 = libspectrum_snap_pages(s, 2);
  ASSERT_TRUE(bank0 && bank7 && bank2);
  EXPECT_EQ(Bytes(bank0, bank0 + 200), layout.blocks[1].bytes);
  EXPECT_EQ(Bytes(bank7, bank7 + 16384), layout.blocks[2].bytes);
  EXPECT_EQ(Bytes(bank2, bank2 + 100), layout.blocks[0].bytes);
}

TEST(SnapshotOracle, SnapdumpShowsTheRegisters) {
  ScratchDir dir;
  auto sna = writeSnaSnapshot(0x7FFF, flatLayout({0xC9}, 0x8000, 0x8000));
  ASSERT_TRUE(sna);
  auto dump = runTool({"snapdump", dir.write("d.sna", *sna).string()});
  ASSERT_EQ(dump.status, 0) << dump.output;
  // SP shows as $7FFC although the file stores $7FFA, because the reader pops the PC. The strings
  // match snapdump's own spacing.
  for (const char* line : {"machine: Spectrum 48K", "PC:  0x1B9E", "SP:  0x7FFC", "IY:  0x5C3A", "I:   0x3F",
                           "IFF1:   1", "IM:     1"})
    EXPECT_NE(dump.output.find(line), std::string::npos) << line << "\n" << dump.output;
}

TEST(SnapshotOracle, SnapconvRoundTripKeepsTheRam) {
  ScratchDir dir;
  const Bytes program = randomBytes(4000, 21);
  const ImageLayout layout = flatLayout(program, 0x6000, 0x6000);
  struct Case {
    const char* from;
    const char* to;
    Result<Bytes> image;
  };
  // One case per direction, so both writers' files serve as input to the converter, which must
  // write the other format.
  const std::vector<Case> cases = {{"in.sna", "out.z80", writeSnaSnapshot(0x5FFF, layout)},
                                   {"in.z80", "out.sna", writeZ80Snapshot(0x5FFF, layout)}};
  for (const Case& c : cases) {
    ASSERT_TRUE(c.image);
    SnapPtr original = readSnap(*c.image, c.from);
    ASSERT_TRUE(original);
    auto conv = runTool({"snapconv", dir.write(c.from, *c.image).string(), (dir.path() / c.to).string()});
    ASSERT_EQ(conv.status, 0) << conv.output;
    SnapPtr converted = readSnap(dir.read(c.to), c.to);
    ASSERT_TRUE(converted) << c.to;
    Bytes a = snapRam48(original.get()), b = snapRam48(converted.get());
    ASSERT_EQ(a.size(), kRamSize);
    // Writing an SNA pushes the PC below SP; everything else must survive.
    for (std::uint32_t addr : {0x5FFA, 0x5FFB}) a[addr - 0x4000] = b[addr - 0x4000];
    EXPECT_EQ(a, b) << c.from << " -> " << c.to;
    // $2000 is the offset of $6000 from the start of RAM. This ties the result to the input
    // program, not just to the first reading.
    EXPECT_EQ(Bytes(b.begin() + 0x2000, b.begin() + 0x2000 + 4000), program);
    EXPECT_EQ(libspectrum_snap_pc(converted.get()), 0x1B9E);
    EXPECT_EQ(libspectrum_snap_sp(converted.get()), 0x5FFC);
  }
}

TEST(SnapshotOracle, SnapconvRoundTripKeeps128KBanks) {
  ScratchDir dir;
  auto z80 = writeZ80Snapshot(0x7FFF, bankedLayout());
  ASSERT_TRUE(z80);
  SnapPtr original = readSnap(*z80, "in.z80");
  ASSERT_TRUE(original);
  auto conv = runTool({"snapconv", dir.write("in.z80", *z80).string(), (dir.path() / "out.szx").string()});
  ASSERT_EQ(conv.status, 0) << conv.output;
  SnapPtr converted = readSnap(dir.read("out.szx"), "out.szx");
  ASSERT_TRUE(converted);
  EXPECT_EQ(libspectrum_snap_machine(converted.get()), LIBSPECTRUM_MACHINE_128);
  EXPECT_EQ(libspectrum_snap_out_128_memoryport(converted.get()), 0x10);
  // All eight banks are compared, including those the layout leaves empty. Both sides come through
  // libspectrum, so a difference arises in the conversion or in how our file was read.
  for (int bank = 0; bank < 8; ++bank) {
    const libspectrum_byte* a = libspectrum_snap_pages(original.get(), bank);
    const libspectrum_byte* b = libspectrum_snap_pages(converted.get(), bank);
    ASSERT_TRUE(a && b) << bank;
    EXPECT_EQ(Bytes(a, a + 16384), Bytes(b, b + 16384)) << "bank " << bank;
  }
}

}  // namespace
}  // namespace mvn

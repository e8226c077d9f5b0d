// The compiler's NEX output, checked byte by byte and against bankforge run on
// the equivalent script.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <type_traits>

#include "driver/roads.h"
#include "nex/nex.h"
#include "nex/nex_output.h"
#include "nex_test_util.h"
#include "support/test_support.h"

namespace {

using mvn::ErrorCode;
using mvn::ImageLayout;
using mvn::PlacedBlock;
using namespace nextest;

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }
// One block without a page number, so the writer has to pick the bank from the address. The
// block's address and layout.origin are separate fields, and both are set to origin here.
ImageLayout flatLayout(std::uint16_t origin, std::uint16_t entry, std::size_t size) {
  ImageLayout layout;
  layout.blocks.push_back(PlacedBlock{bytesOf(pattern(size)), std::nullopt, origin});
  layout.origin = origin;
  layout.entry = entry;
  return layout;
}

// Little-endian. The casts matter where char is signed: a low byte of 0x80 would otherwise widen
// to 0xFF80 and overwrite the high byte. Both at and at + 1 must lie inside the text.
std::uint16_t word(const std::string& nex, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(nex[at]) | (static_cast<std::uint8_t>(nex[at + 1]) << 8));
}

std::string sysvarsText() {
  const auto& s = mvn::nexSystemVariables();
  return {s.begin(), s.end()};
}

// The driver's NEX road forwards to this writer unchanged.
static_assert(std::is_same_v<decltype(mvn::writeNex), decltype(mvn::driver::writeNex)>);

TEST(NexSystemVariables, LoaderProgramAndPointers) {
  const auto& s = mvn::nexSystemVariables();
  ASSERT_EQ(s.size(), 256u);
  // Reads a little-endian word by its Spectrum address; s[0] stands for 0x5C00, so PROG at 0x5C53
  // is read from s[0x53] and s[0x54].
  auto at = [&](std::uint16_t address) { return static_cast<unsigned>(s[address - 0x5C00] | (s[address - 0x5C00 + 1] << 8)); };
  EXPECT_EQ(at(0x5C53), 0x5CCBu);  // PROG
  EXPECT_EQ(at(0x5C4B), 0x5CF7u);  // VARS
  EXPECT_EQ(at(0x5C59), 0x5CF8u);  // E_LINE
  EXPECT_EQ(at(0x5C4F), 0x5CB6u);  // CHANS
  // Line 10 CLEAR 24575, line 20 LOAD ""CODE, line 30 RANDOMIZE USR 24576.
  const std::uint8_t program[] = {0x00, 0x0A, 0x0D, 0x00, 0xFD, '2', '4', '5', '7', '5', 0x0E, 0x00, 0x00, 0xFF, 0x5F,
                                  0x00, 0x0D, 0x00, 0x14, 0x05, 0x00, 0xEF, '"', '"', 0xAF, 0x0D, 0x00, 0x1E, 0x0E, 0x00,
                                  0xF9, 0xC0, '2', '4', '5', '7', '6', 0x0E, 0x00, 0x00, 0x00, 0x60, 0x00, 0x0D};
  // The program fills the gap between PROG and VARS exactly: 0x5CCB is offset 203 and 0x5CF7 is
  // offset 247, which makes 44 bytes.
  ASSERT_EQ(sizeof program, 247u - 203u);
  for (std::size_t i = 0; i < sizeof program; ++i) EXPECT_EQ(s[203 + i], program[i]) << i;
  // CHANS points at offset 182, so this end marker is at offset 202, the byte just before the
  // BASIC program.
  EXPECT_EQ(s[182 + 20], 0x80);  // end of the channel information
  EXPECT_EQ(s[247], 0x80);       // end of the variables area
}

class NexOutput : public InScratchDir {
 protected:
  // A missing sp is passed on as 0 with the flag false, so an explicit stack pointer of 0 would
  // still be told apart from none. A failure marks the test as failed and gives an empty text.
  std::string writeNex(const ImageLayout& layout, std::optional<std::uint16_t> sp = std::nullopt) {
    auto image = mvn::writeNex(layout, sp.value_or(0), sp.has_value());
    EXPECT_TRUE(image.has_value()) << mvn::errorName(image.error());
    return image ? asText(*image) : std::string();
  }

  // bankforge over the staged files the compiler's output stands for.
  std::string bankforgeImage(const std::string& program, const std::string& script) {
    // The folder and file names must match those written in the scripts of the test cases, which
    // bankforge resolves against the scratch directory.
    fs::create_directory(".mvnc-nex-tmp");
    writeFile(".mvnc-nex-tmp/sysvars.bin", sysvarsText());
    const auto& stack = mvn::nexBasicStack();
    writeFile(".mvnc-nex-tmp/stack.bin", std::string(stack.begin(), stack.end()));
    writeFile(".mvnc-nex-tmp/block0.bin", program);
    writeFile("s.txt", script);
    // The names are relative, so this works only while the scratch directory is the current one.
    // The tool's own output is thrown away; only its exit status and ref.nex count.
    std::string command = mvn::test::binaryRoot() + "/bankforge s.txt ref.nex >/dev/null 2>&1";
    int raw = std::system(command.c_str());
    // system returns a wait status, not an exit code, and WEXITSTATUS means something only once
    // WIFEXITED has said that the process ended normally.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    // Leaves no staged files behind for the next case, which stages its own program under the same
    // names.
    fs::remove_all(".mvnc-nex-tmp");
    return readFile("ref.nex");
  }
};

TEST_F(NexOutput, DefaultOrigin) {
  // 20000 bytes from 0x8000 fill bank 2 with 16384 bytes and run on into bank 0 with the other
  // 3616.
  std::string nex = writeNex(flatLayout(0x8000, 0x8000, 20000));
  EXPECT_EQ(nex.substr(0, 8), "NextV1.1");
  EXPECT_EQ(nex[8], 0);                  // RAM
  EXPECT_EQ(nex[9], 3);                  // banks 5, 2 and 0
  EXPECT_EQ(word(nex, 12), 0x8000);      // SP
  EXPECT_EQ(word(nex, 14), 0x8000);      // PC
  EXPECT_EQ(nex[139], 0);                // entry bank
  for (int bank = 0; bank < 112; ++bank)
    EXPECT_EQ(nex[18 + bank], bank == 5 || bank == 2 || bank == 0 ? 1 : 0) << bank;
  ASSERT_EQ(nex.size(), 512u + 3 * 16384);
  std::string program = pattern(20000);
  // Bank 5 is the first block and is seen at 0x4000, so the system variables at 0x5C00 lie 0x1C00
  // into it.
  EXPECT_EQ(nex.substr(512 + 0x1C00, 256), sysvarsText());
  EXPECT_EQ(nex.substr(512 + 16384, 16384), program.substr(0, 16384));
  EXPECT_EQ(nex.substr(512 + 2 * 16384, 3616), program.substr(16384));
  EXPECT_EQ(nex.substr(512 + 2 * 16384 + 3616), std::string(16384 - 3616, '\0'));
  EXPECT_FALSE(fs::exists(".mvnc-nex-tmp"));
}

TEST_F(NexOutput, SameImageAsTheEquivalentScript) {
  // The script places by hand what the writer has to work out from the layout: the 8K bank for the
  // program, the start address, the stack pointer and, for the high origin, the entry bank.
  struct Case {
    std::uint16_t origin, entry;
    std::size_t size;
    std::string script;
  };
  const Case cases[] = {
      {0x8000, 0x8000, 20000,
       "!MMU.mvnc-nex-tmp/sysvars.bin,10,$5c00\n!MMU.mvnc-nex-tmp/stack.bin,10,$5ffc\n"
       "!MMU.mvnc-nex-tmp/block0.bin,4,$8000\n!PCSP$8000,$8000\n"},
      {0xC000, 0xC000, 5000,
       "!MMU.mvnc-nex-tmp/sysvars.bin,10,$5c00\n!MMU.mvnc-nex-tmp/stack.bin,10,$5ffc\n"
       "!MMU.mvnc-nex-tmp/block0.bin,48,$c000\n!PCSP$c000,$8000,24\n"},
      {0x6000, 0x6100, 9000,
       "!MMU.mvnc-nex-tmp/sysvars.bin,10,$5c00\n!MMU.mvnc-nex-tmp/stack.bin,10,$5ffc\n"
       "!MMU.mvnc-nex-tmp/block0.bin,10,$6000\n!PCSP$6100,$6000\n"},
  };
  // The three origins fall in banks 2, 24 and 5. The last program also crosses a bank: 9000 bytes
  // from 0x6000 end at 0x8328, so 808 of them belong to bank 2.
  for (const Case& c : cases) {
    std::string nex = writeNex(flatLayout(c.origin, c.entry, c.size));
    // The images are compared whole, so the header, the bank order and the zero padding all have
    // to agree.
    EXPECT_EQ(nex, bankforgeImage(pattern(c.size), c.script)) << c.script;
  }
}

// A report (STOP, RST 8) takes the stack back to ERR_SP and returns to BASIC
// through the address there: bank 5 holds it, and the GO SUB stack end marker
// at RAMTOP, where the system variables point.
TEST_F(NexOutput, BankFiveHoldsTheStackTheSystemVariablesPointAt) {
  const auto& s = mvn::nexSystemVariables();
  auto at = [&](std::uint16_t address) { return static_cast<unsigned>(s[address - 0x5C00] | (s[address - 0x5C00 + 1] << 8)); };
  const unsigned errSp = at(0x5C3D), ramtop = at(0x5CB2);
  // The two-byte return address and one more byte lie between ERR_SP and the marker at RAMTOP.
  EXPECT_EQ(errSp, ramtop - 3);
  std::string nex = writeNex(flatLayout(0x8000, 0x8000, 100));
  // Turns a Spectrum address into an offset in the image. It holds for 0x4000 to 0x7FFF only, and
  // relies on bank 5 being the first block after the header.
  auto bank5 = [&](unsigned address) { return static_cast<unsigned>(static_cast<std::uint8_t>(nex[512 + address - 0x4000])); };
  // The shift binds tighter than the |, so this is the low byte joined with the high byte times
  // 256: 0x03 followed by 0x13.
  EXPECT_EQ(bank5(errSp) | bank5(errSp + 1) << 8, 0x1303u);  // MAIN-4, which shows the report
  EXPECT_EQ(bank5(ramtop), 0x3Eu);
}

TEST_F(NexOutput, HighOriginUsesBank24) {
  // Entry and origin differ, so PC can be seen to follow the entry. The stack pointer stays at
  // 0x8000 rather than following the origin up to 0xC000.
  std::string nex = writeNex(flatLayout(0xC000, 0xC010, 100));
  EXPECT_EQ(nex.substr(4, 4), "V1.2");
  EXPECT_EQ(word(nex, 12), 0x8000);
  EXPECT_EQ(word(nex, 14), 0xC010);
  // A program at 0xC000 goes to bank 24 and needs it paged in at the start. Naming an entry bank
  // is also what lifts the version to V1.2; bank 0 stays unused.
  EXPECT_EQ(nex[139], 24);
  EXPECT_EQ(nex[18 + 24], 1);
  EXPECT_EQ(nex[18 + 0], 0);
  EXPECT_EQ(nex[8], 0);  // bank 24 is within the first megabyte
  ASSERT_EQ(nex.size(), 512u + 2 * 16384);
  EXPECT_EQ(nex.substr(512 + 16384, 100), pattern(100));
}

TEST_F(NexOutput, ProgramSharingBankFive) {
  // Program, system variables and stack all go into one 16K bank. The program starts at 0x6000 -
  // 0x4000 = 0x2000 in the block, above the variables at 0x1C00.
  std::string nex = writeNex(flatLayout(0x6000, 0x6000, 100));
  EXPECT_EQ(nex[9], 1);
  EXPECT_EQ(word(nex, 12), 0x6000);
  EXPECT_EQ(nex.substr(512 + 0x1C00, 256), sysvarsText());
  EXPECT_EQ(nex.substr(512 + 0x2000, 100), pattern(100));
}

TEST_F(NexOutput, StackPointerGiven) {
  // Without a given value both origins would get 0x8000, so finding 0xFFFE shows that the argument
  // wins in either case.
  for (std::uint16_t origin : {0x8000, 0xC000}) {
    std::string nex = writeNex(flatLayout(origin, origin, 10), 65534);
    EXPECT_EQ(word(nex, 12), 0xFFFE);
  }
}

TEST_F(NexOutput, PagedBlocks) {
  ImageLayout layout = flatLayout(0x8000, 0x8000, 10);
  // Pages are 8K, two to a bank. Page 17 is the upper half of bank 8, so its bytes appear 0x2000
  // into that block, while pages 0 and 96 are the lower halves of banks 0 and 48.
  layout.blocks.push_back(PlacedBlock{bytesOf(pattern(30, 1)), 17u, 0xC000});
  layout.blocks.push_back(PlacedBlock{bytesOf(pattern(30, 2)), 0u, 0xC000});
  layout.blocks.push_back(PlacedBlock{bytesOf(pattern(30, 3)), 96u, 0xC000});
  std::string nex = writeNex(layout);
  EXPECT_EQ(nex[18 + 8], 1);
  EXPECT_EQ(nex[18 + 48], 1);
  EXPECT_EQ(nex[8], 1);  // bank 48 needs the larger machine
  // Order: banks 5, 2, 0 (page 0 is the lower half of bank 0), 8, 48.
  ASSERT_EQ(nex.size(), 512u + 5 * 16384);
  EXPECT_EQ(nex.substr(512 + 2 * 16384, 30), pattern(30, 2));
  EXPECT_EQ(nex.substr(512 + 3 * 16384 + 0x2000, 30), pattern(30, 1));
  EXPECT_EQ(nex.substr(512 + 4 * 16384, 30), pattern(30, 3));
}

TEST_F(NexOutput, Failures) {
  struct Case {
    ImageLayout layout;
    ErrorCode error;
  };
  ImageLayout lowBlock = flatLayout(0x8000, 0x8000, 10);
  // One byte below 0x4000, where RAM starts. The first block is fine, so this shows that later
  // blocks are checked too.
  lowBlock.blocks.push_back(PlacedBlock{bytesOf(pattern(4)), std::nullopt, 0x3FFF});
  ImageLayout farPage = flatLayout(0x8000, 0x8000, 10);
  // The image ends with bank 111, whose upper page is 223; 224 is the first page past it.
  farPage.blocks.push_back(PlacedBlock{bytesOf(pattern(4)), 224u, 0xC000});
  // Has no blocks at all, so the error can come only from the origin field.
  ImageLayout lowOrigin;
  lowOrigin.origin = 0x3000;
  const Case cases[] = {
      {flatLayout(0x3000, 0x3000, 100), ErrorCode::OrgBelowRam},
      {lowBlock, ErrorCode::OrgBelowRam},
      {lowOrigin, ErrorCode::OrgBelowRam},
      // Pages past the last bank of the image are refused, not dropped.
      {farPage, ErrorCode::InvalidBankNumber},
  };
  for (const Case& c : cases) {
    auto image = mvn::writeNex(c.layout, 0, false);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), c.error);
    // A refused layout must not leave the staging folder behind either.
    EXPECT_FALSE(fs::exists(".mvnc-nex-tmp"));
  }
}

TEST_F(NexOutput, LeftoverStagingFolderIsCleared) {
  // A subfolder with a file in it, so that removing just an empty folder would not be enough.
  fs::create_directories(".mvnc-nex-tmp/old");
  writeFile(".mvnc-nex-tmp/old/x", "x");
  writeNex(flatLayout(0x8000, 0x8000, 10));
  EXPECT_FALSE(fs::exists(".mvnc-nex-tmp"));
}

TEST_F(NexOutput, UnwritableDirectoryStillBuilds) {
  // Takes away write permission on the current directory, so no staging file can be created there
  // by an ordinary user.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  auto image = mvn::writeNex(flatLayout(0x8000, 0x8000, 10), 0, false);
  // Given back before the check, so that TearDown can delete the directory whatever the result is.
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_TRUE(image.has_value());
}

}  // namespace

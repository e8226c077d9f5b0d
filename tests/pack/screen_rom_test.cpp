// The most common two-block tape, a screen and a program, packed by mvnpack and
// loaded through the ROM: the screen is its own block, the CLEAR goes just below
// the program, and the program runs. A block over the system variables or the
// loader is refused, naming its file.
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

// At the entry: the first screen byte to $9000, 1234 in BC, back to BASIC.
const Bytes kReadScreen = {0x3A, 0x00, 0x40, 0x32, 0x00, 0x90, 0x01, 0xD2, 0x04, 0xC9};

// A picture no ROM message draws: a bitmap of varying bytes, bright colours.
Bytes screenPicture() {
  Bytes screen(6912);
  for (std::size_t i = 0; i < 6144; ++i) screen[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  for (std::size_t i = 6144; i < 6912; ++i) screen[i] = static_cast<std::uint8_t>(0x40 | (i % 64));
  return screen;
}

// The bitmap bytes and the attribute of each character cell of rows [from, to).
Bytes cellsOf(const Bytes& screen, int from, int to) {
  Bytes cells;
  for (int row = from; row < to; ++row)
    for (int column = 0; column < 32; ++column) {
      for (int line = 0; line < 8; ++line)
        cells.push_back(screen[((row & 0x18) << 8) + (line << 8) + ((row & 7) << 5) + column]);
      cells.push_back(screen[6144 + row * 32 + column]);
    }
  return cells;
}

TEST(ScreenAndProgramTape, LoadsThroughTheRomAndRuns) {
  struct Case {
    std::uint16_t program;
    const char* format;
  };
  // At 32768 as usual, and at the lowest address the loader leaves free.
  for (const Case& c : {Case{32768, "tap"}, Case{23984, "tzx"}}) {
    SCOPED_TRACE(c.program);
    ScratchDir dir;
    dir.write("screen.scr", screenPicture());
    dir.write("code.bin", kReadScreen);
    const std::string at = std::to_string(c.program);
    const std::string file = std::string("out.") + c.format;
    const Bytes tape = packJob(dir,
                               std::string(R"({"format":")") + c.format + R"(","org":)" + at + R"(,"entry":)" + at +
                                   R"(,"name":"picture","blocks":[)"
                                   R"({"addr":)" + at + R"(,"file":"code.bin"},{"addr":16384,"file":"screen.scr"}]})",
                               file);
    auto m = zx::Machine::create(zx::Model::Spectrum48K);
    ASSERT_TRUE(m);
    ASSERT_TRUE((*m)->loadFile(file, tape)) << (*m)->errorText();
    const zx::RunResult r = (*m)->run({.maxFrames = 1500});
    ASSERT_EQ(zx::stopReasonName(r.reason), "returned") << (*m)->screenDump();
    EXPECT_EQ((*m)->registers().bc, 1234);
    const Bytes screen = screenPicture();
    EXPECT_EQ((*m)->peek(0x9000), screen[0]) << "the program saw the loaded screen";
    // The ROM prints its "Bytes:" lines over the top rows (OpenSE) or the
    // bottom ones (Sinclair): the rows between stay as loaded.
    EXPECT_EQ(cellsOf((*m)->readMemory(0x4000, 6912), 4, 22), cellsOf(screen, 4, 22));
    EXPECT_EQ((*m)->peekWord(0x5CB2), c.program - 1) << "CLEAR just below the program";
  }
}

TEST(ScreenAndProgramTape, BlockOverTheSystemVariablesIsRefusedByName) {
  ScratchDir dir;
  dir.write("code.bin", Bytes(1000, 0xC9));
  const std::string job = R"({"format":"tap","org":23296,"entry":23296,"blocks":[{"addr":23296,"file":"code.bin"}]})";
  dir.writeText("job.json", job);
  const test::ProgramRun r = test::runProgram({test::mvnpackPath(), "job.json", "-o", "out.tap"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mvnpack: cannot build tap: the block of 'code.bin' at $5B00-$5EE7 overlaps the system variables and the "
            "BASIC loader ($5C00-$5DA6); it can load below $5C00 or from $5DA7 up\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.tap"));
}

}  // namespace
}  // namespace mvn

// Whole programs assembled by this assembler (through asm-dump) and by
// binutils-z80 and pasmo must give the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/fs.h"
#include "support/test_support.h"

namespace mvn {
namespace {

namespace fs = std::filesystem;

const fs::path kPrograms = fs::path(MVN_SOURCE_ROOT) / "tests" / "assembler" / "programs";
const fs::path kWork = fs::path(mvn::test::binaryRoot()) / "tests" / "asm_programs";
const fs::path kAsmDump = fs::path(mvn::test::binaryRoot()) / "tests" / "asm-dump";

// A file that cannot be read comes back as an empty string, just as an empty file does. The
// callers therefore also check the exit status of the tool that was to write it.
std::string readAll(const fs::path& p) {
  auto text = readFile(p, 1u << 24);
  return text ? *text : std::string();
}

int run(const std::string& command) { return std::system(command.c_str()); }

// Single quotes make the path one shell word even when it holds spaces. The path must not hold a
// single quote itself.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// binutils has no ORG of its own: the origin goes to the linker instead.
std::string binutilsBytes(const std::string& name, const std::string& origin) {
  std::istringstream in(readAll(kPrograms / name));
  std::string source, line;
  // Only lines that begin with exactly one space, lower-case "org" and a space are dropped, so the
  // programs have to write their origin that way.
  while (std::getline(in, line))
    if (line.rfind(" org ", 0) != 0) source += line + "\n";
  const fs::path s = kWork / (name + ".s"), o = kWork / (name + ".o"), out = kWork / (name + ".out"),
                 bin = kWork / (name + ".gnu.bin");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell command below reads it.
  std::ofstream(s) << source;
  // The steps are joined with &&, so a failing tool stops the chain and its status reaches run().
  const std::string cmd = "z80-unknown-coff-as -o " + quoted(o) + " " + quoted(s) + " && z80-unknown-coff-ld -Ttext=" +
                          origin + " -o " + quoted(out) + " " + quoted(o) + " && z80-unknown-coff-objcopy -O binary " +
                          quoted(out) + " " + quoted(bin);
  EXPECT_EQ(run(cmd), 0) << cmd;
  return readAll(bin);
}

std::string asmDumpBytes(const std::string& name, std::string* labels) {
  const fs::path bin = kWork / (name + ".ours.bin"), listing = kWork / (name + ".labels");
  const std::string cmd = quoted(kAsmDump) + " " + quoted(kPrograms / name) + " " + quoted(bin) + " > " + quoted(listing);
  // EXPECT rather than ASSERT, because the fatal macros return without a value and cannot be used
  // in a function that returns a string.
  EXPECT_EQ(run(cmd), 0) << cmd;
  *labels = readAll(listing);
  return readAll(bin);
}

struct Program {
  const char* name;
  const char* origin;
  bool pasmo;  // pasmo has no numbered temporary labels
  const char* someLabel;
};

class ProgramsTest : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override { fs::create_directories(kWork); }
};

TEST_P(ProgramsTest, SameBytesAsBinutils) {
  const Program& p = GetParam();
  std::string labels;
  const std::string ours = asmDumpBytes(p.name, &labels);
  // Two failed runs would both give empty strings and compare equal. The size check rules that out
  // before the comparison.
  ASSERT_GT(ours.size(), 150u);
  EXPECT_EQ(ours, binutilsBytes(p.name, p.origin));
  EXPECT_NE(labels.find(p.someLabel), std::string::npos) << labels;
  if (p.pasmo) {
    const fs::path bin = kWork / (std::string(p.name) + ".pasmo.bin");
    ASSERT_EQ(run("pasmo " + quoted(kPrograms / p.name) + " " + quoted(bin)), 0);
    EXPECT_EQ(ours, readAll(bin));
  }
}

// The label texts are searched for as substrings and give only the first two hex digits, so
// "sort_bytes = $80" matches at $8000 and at $80FF alike. The test names come from the pasmo flag
// and stay unique only while the two programs differ in it.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramsTest,
                         ::testing::Values(Program{"routines.asm", "0x8000", true, "sort_bytes = $80"},
                                           Program{"sprites.asm", "0xC000", false, "mul16 = $C0"}),
                         [](const auto& info) { return std::string(info.param.pasmo ? "routines" : "sprites"); });

TEST(AsmDumpTest, ErrorsExitWithOneAndAreListed) {
  fs::create_directories(kWork);
  const fs::path src = kWork / "bad.asm", bin = kWork / "bad.bin", err = kWork / "bad.err";
  std::ofstream(src) << " org 32768\n ld a,(hl+1)\n jp nowhere\n";
  // A binary left by an earlier run would defeat the last check, so it is removed first.
  fs::remove(bin);
  // std::system returns a status in the platform's own encoding (on POSIX, exit code 1 usually
  // shows as 256), so the test is for nonzero.
  EXPECT_NE(run(quoted(kAsmDump) + " " + quoted(src) + " " + quoted(bin) + " 2> " + quoted(err)), 0);
  EXPECT_EQ(readAll(err), src.string() + ":2: error: Syntax error. Unexpected token '+' [PLUS]\n");
  EXPECT_FALSE(fs::exists(bin));
}

}  // namespace
}  // namespace mvn

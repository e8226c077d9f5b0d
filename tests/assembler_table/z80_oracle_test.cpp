// Every row of the instruction table, filled with sample operands, against
// binutils-z80 (bytes) and libz80ex's disassembler (T-states). A missing
// oracle fails these tests; it never skips them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assembler/asm_context.h"
#include "assembler/assembler.h"
#include "assembler/instructions.h"
#include "assembler/z80_table.h"
#include "linker/linker.h"

#ifdef MVN_HAVE_Z80EX
#include <z80ex/z80ex_dasm.h>

#include "support/test_support.h"
#endif

namespace mvn {
namespace {

namespace fs = std::filesystem;

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool isRelative(std::string_view shape) { return shape.starts_with("JR ") || shape.starts_with("DJNZ "); }

struct Sample {
  std::vector<std::int64_t> values;  // what our encoder gets
  std::string text;                  // the same instruction for GNU as
};

// Distinct in-range values per row, negative displacements included.
Sample sampleOf(std::size_t index, const Z80InstructionRow& row) {
  Sample s;
  const std::string_view shape = row.shape;
  std::size_t slot = 0;
  for (std::size_t i = 0; i < shape.size();) {
    std::size_t end = i;
    while (end < shape.size() && shape[end] == 'N') ++end;
    const bool isSlot =
        end > i && (i == 0 || !isWordChar(shape[i - 1])) && (end == shape.size() || !isWordChar(shape[end]));
    if (!isSlot) {
      s.text += shape[i];
      ++i;
      continue;
    }
    const auto seed = static_cast<std::int64_t>(index * 7 + slot * 3);
    if (end - i == 2) {
      const std::int64_t v = (seed * 1237 + 0x1001) & 0xFFFF;
      s.values.push_back(v);
      // The table stores PUSH NN low byte first; GNU as takes the value as written
      // and stores it high byte first, so it gets the bytes exchanged.
      const std::int64_t asWritten = shape == "PUSH NN" ? (((v & 0xFF) << 8) | (v >> 8)) : v;
      s.text += std::to_string(asWritten);
    } else if (i > 0 && shape[i - 1] == '+') {
      const std::int64_t d = (seed * 37 % 256) - 128;
      s.values.push_back(d);
      s.text.pop_back();  // the '+' becomes the displacement's sign
      s.text += fmt::format("{:+}", d);
    } else if (isRelative(shape)) {
      const std::int64_t d = (seed * 53 % 256) - 128;
      s.values.push_back(d);
      s.text += fmt::format("$+2{:+}", d);
    } else {
      const std::int64_t v = (seed * 13 + 1) & 0xFF;
      s.values.push_back(v);
      s.text += std::to_string(v);
    }
    ++slot;
    i = end;
  }
  return s;
}

std::vector<std::uint8_t> ourBytes(const Z80InstructionRow& row, const Sample& sample) {
  DiagnosticSink sink;
  AsmArena arena;
  auto bytes = encodeInstruction(arena, tableEntryOf(row), sample.values, 1, sink);
  EXPECT_TRUE(bytes && sink.diagnostics().empty()) << row.shape;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// The sample text read back through the operand parser and the forms: the
// shape must be the row's and the bytes those of GNU as.
std::vector<std::uint8_t> parsedBytes(const Z80InstructionRow& row, const Sample& sample, bool z80n) {
  DiagnosticSink sink;
  AsmUnitOptions options;
  options.z80n = z80n;
  auto context = makeAsmContext(sample.text, sink, options);
  if (!context || !asmLex(**context, 2)) {
    ADD_FAILURE() << "no context for " << sample.text;
    return {};
  }
  AsmContext& c = **context;
  auto instruction = parseAsmInstruction(c.allocator, c);
  if (!instruction || !instruction->has_value() || !(*instruction)->entry) {
    ADD_FAILURE() << "'" << sample.text << "' did not parse"
                  << (sink.diagnostics().empty() ? "" : ": " + sink.diagnostics()[0].text);
    return {};
  }
  EXPECT_EQ((*instruction)->shape, row.shape) << sample.text;
  auto values = evaluateInstructionOperands(**instruction, c.allocator, sink);
  if (!values || !values->has_value()) {
    ADD_FAILURE() << "'" << sample.text << "' has no values";
    return {};
  }
  auto bytes = encodeInstruction(c.allocator, *(*instruction)->entry, **values, 1, sink);
  EXPECT_TRUE(bytes && sink.diagnostics().empty()) << sample.text;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// All sample lines as one unit through both passes and the linker: its image,
// cut into rows by the table's sizes.
std::vector<std::vector<std::uint8_t>> unitBytes(std::size_t first, std::size_t last, const std::string& text,
                                                 bool z80n) {
  DiagnosticSink sink;
  AsmUnitOptions options;
  options.z80n = z80n;
  auto context = makeAsmContext(text, sink, options);
  EXPECT_TRUE(context && asmLex(**context, 2));
  if (!context) return {};
  EXPECT_TRUE(asmPass1(**context));
  auto object = asmPass2(**context);
  EXPECT_TRUE(object);
  if (!object) return {};
  auto linked = linkSingleObject(sink, *object);
  EXPECT_TRUE(linked);
  for (const auto& d : sink.diagnostics()) ADD_FAILURE() << "line " << d.pos.line << ": " << d.text;
  if (!linked) return {};
  const auto& image = linked->image;
  std::vector<std::vector<std::uint8_t>> rows;
  std::size_t address = 0;
  for (std::size_t i = first; i < last; ++i) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < Z80InstructionTable[i].size; ++k, ++address)
      bytes.push_back(address < image.size() ? image[address] : 0xEE);
    rows.push_back(std::move(bytes));
  }
  EXPECT_EQ(image.size(), address) << "the unit laid down more or fewer bytes";
  EXPECT_EQ((*context)->labels.byte_image.size(), address) << "pass one placed more or fewer bytes";
  return rows;
}

enum class Road { table, parser, unit };

bool toolExists(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Assembles the rows [first, last) with GNU as for `march` and compares them
// row by row with our encoding.
void compareWithBinutils(std::size_t first, std::size_t last, const std::string& march, Road road) {
  const std::string as = "z80-unknown-coff-as";
  const std::string objcopy = "z80-unknown-coff-objcopy";
  ASSERT_TRUE(toolExists(as)) << as << " is not installed (binutils-z80; scripts/install-deps.sh)";
  ASSERT_TRUE(toolExists(objcopy)) << objcopy << " is not installed (binutils-z80; scripts/install-deps.sh)";

  const fs::path dir =
      fs::path(mvn::test::binaryRoot()) / "tests" / fmt::format("asm-oracle-{}-{}", march, static_cast<int>(road));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string source;
  std::vector<std::vector<std::uint8_t>> expected;
  for (std::size_t i = first; i < last; ++i) {
    const auto& row = Z80InstructionTable[i];
    const Sample sample = sampleOf(i, row);
    source += " " + sample.text + "\n";
    if (road == Road::table) expected.push_back(ourBytes(row, sample));
    if (road == Road::parser) expected.push_back(parsedBytes(row, sample, march == "z80n"));
  }
  if (road == Road::unit) expected = unitBytes(first, last, source, march == "z80n");
  std::ofstream(dir / "rows.s") << source;
  const std::string cmd =
      fmt::format("cd '{}' && {} -march={} -o rows.o rows.s 2>as.err && {} -O binary rows.o rows.bin", dir.string(), as,
                  march, objcopy);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "GNU as failed:\n" << readText(dir / "as.err");
  const std::string got = readText(dir / "rows.bin");

  std::size_t offset = 0;
  int mismatches = 0;
  for (std::size_t k = 0; k < expected.size() && mismatches < 20; ++k) {
    const auto& want = expected[k];
    std::vector<std::uint8_t> have;
    for (std::size_t b = 0; b < want.size() && offset + b < got.size(); ++b)
      have.push_back(static_cast<std::uint8_t>(got[offset + b]));
    if (have != want) {
      ++mismatches;
      ADD_FAILURE() << "row " << Z80InstructionTable[first + k].shape << " as '"
                    << sampleOf(first + k, Z80InstructionTable[first + k]).text << "': ours "
                    << fmt::format("{:02X}", fmt::join(want, " ")) << ", GNU as "
                    << fmt::format("{:02X}", fmt::join(have, " "));
    }
    offset += want.size();
  }
  EXPECT_EQ(offset, got.size()) << "total size differs from GNU as";
  if (mismatches == 0) fs::remove_all(dir);
}

const std::size_t z80Rows = z80InstructionCount - z80nInstructionCount;

TEST(Z80TableOracle, Z80RowsMatchBinutils) { compareWithBinutils(0, z80Rows, "z80+full", Road::table); }

TEST(Z80TableOracle, Z80nRowsMatchBinutils) { compareWithBinutils(z80Rows, z80InstructionCount, "z80n", Road::table); }

// The same texts assembled through the operand parser and the forms (PUSH NN
// included: the parser exchanges the bytes that GNU as writes high first).
TEST(Z80TableOracle, ParsedZ80RowsMatchBinutils) { compareWithBinutils(0, z80Rows, "z80+full", Road::parser); }

TEST(Z80TableOracle, ParsedZ80nRowsMatchBinutils) {
  compareWithBinutils(z80Rows, z80InstructionCount, "z80n", Road::parser);
}

// And once more as whole units through the statement parser and pass one.
TEST(Z80TableOracle, AssembledZ80UnitMatchesBinutils) { compareWithBinutils(0, z80Rows, "z80+full", Road::unit); }

TEST(Z80TableOracle, AssembledZ80nUnitMatchesBinutils) {
  compareWithBinutils(z80Rows, z80InstructionCount, "z80n", Road::unit);
}

#ifdef MVN_HAVE_Z80EX
struct Buffer {
  std::vector<std::uint8_t> bytes;
};

Z80EX_BYTE readByte(Z80EX_WORD addr, void* user) {
  const auto* buffer = static_cast<const Buffer*>(user);
  return addr < buffer->bytes.size() ? buffer->bytes[addr] : 0;
}
#endif

// libz80ex knows no Z80N opcodes; their T-states are checked with the table's
// own rows only.
TEST(Z80TableOracle, Z80TStatesMatchLibz80ex) {
#ifndef MVN_HAVE_Z80EX
  FAIL() << "libz80ex (libz80ex-dev) was not found when this test was built";
#else
  for (std::size_t i = 0; i < z80Rows; ++i) {
    const auto& row = Z80InstructionTable[i];
    Buffer buffer{ourBytes(row, sampleOf(i, row))};
    char text[64];
    int t1 = 0, t2 = 0;
    z80ex_dasm(text, sizeof text, 0, &t1, &t2, readByte, 0, &buffer);
    // For branches libz80ex gives the taken count second; the table holds that one.
    const int taken = t2 != 0 ? t2 : t1;
    EXPECT_EQ(row.tStates, taken) << row.shape << " (" << text << ")";
  }
#endif
}

}  // namespace
}  // namespace mvn

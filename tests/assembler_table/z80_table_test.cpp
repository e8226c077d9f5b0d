/*
 * Checks the instruction table against itself and against literal expectations, with no external
 * assembler or disassembler involved. The first tests pin down row counts, order and the agreement
 * of each byte pattern with its declared size. The next ones exercise the two ways into a row, by
 * shape text and through the length-grouped order, along with the operand widths read from a
 * shape. The last ones turn rows into table entries and encode them, comparing bytes and
 * diagnostics. Positions matter throughout, so inserting or moving a row means updating the counts
 * and group starts here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assembler/z80_table.h"

namespace mvn {
namespace {

// A shape without operands has no space, so find gives npos and substr returns the whole text:
// "NOP" stays "NOP".
std::string_view mnemonicOf(std::string_view shape) { return shape.substr(0, shape.find(' ')); }

bool namesIndexHalf(std::string_view shape) {
  for (std::string_view half : {"IXH", "IXL", "IYH", "IYL"})
    if (shape.find(half) != std::string_view::npos) return true;
  return false;
}

TEST(Z80Table, CountsAndEnds) {
  // Fatal on mismatch because the fixed index 826 below is valid only with this count.
  ASSERT_EQ(z80InstructionCount, 827u);
  EXPECT_EQ(Z80InstructionTable[0].shape, "ADC A,(HL)");
  EXPECT_EQ(Z80InstructionTable[826].shape, "JP (C)");
  std::set<std::string_view> shapes, mnemonics;
  for (const auto& row : Z80InstructionTable) {
    // The second member of insert's result is false when the shape is already in the set, which is
    // how a duplicate shows up.
    EXPECT_TRUE(shapes.insert(row.shape).second) << "duplicate " << row.shape;
    mnemonics.insert(mnemonicOf(row.shape));
  }
  EXPECT_EQ(mnemonics.size(), 88u);
  EXPECT_TRUE(mnemonics.contains("NEXTREG") && mnemonics.contains("SWAPNIB") && mnemonics.contains("SLL"));
}

// Documented rows by mnemonic in alphabetical order, then SLL, then the index
// halves, then the 29 Z80N rows.
TEST(Z80Table, DefinitionOrder) {
  const std::size_t z80 = z80InstructionCount - z80nInstructionCount;
  ASSERT_EQ(z80, 798u);
  // One index runs through all three loops, each starting where the last stopped, so the sections
  // must be contiguous: 696 + 10 + 92 = 798.
  std::size_t i = 0;
  std::string_view previous;
  for (; i < z80 && mnemonicOf(Z80InstructionTable[i].shape) != "SLL"; ++i) {
    const auto m = mnemonicOf(Z80InstructionTable[i].shape);
    // Less-or-equal lets rows share a mnemonic, and the empty initial value sorts before every
    // name.
    EXPECT_LE(previous, m) << Z80InstructionTable[i].shape;
    EXPECT_FALSE(namesIndexHalf(Z80InstructionTable[i].shape)) << Z80InstructionTable[i].shape;
    previous = m;
  }
  EXPECT_EQ(i, 696u);
  std::size_t sll = 0;
  for (; i < z80 && mnemonicOf(Z80InstructionTable[i].shape) == "SLL"; ++i) ++sll;
  EXPECT_EQ(sll, 10u);
  std::size_t halves = 0;
  for (; i < z80; ++i, ++halves)
    EXPECT_TRUE(namesIndexHalf(Z80InstructionTable[i].shape)) << Z80InstructionTable[i].shape;
  EXPECT_EQ(halves, 92u);
  // No oracle knows Z80N timings: the T-states are checked here.
  struct Z80nRow {
    std::string_view shape;
    std::uint16_t tStates;
  };
  const std::vector<Z80nRow> z80n = {
      {"LDIX", 16},        {"LDWS", 14},      {"LDIRX", 21},    {"LDDX", 16},     {"LDDRX", 21},   {"LDPIRX", 21},
      {"OUTINB", 16},      {"MUL D,E", 8},    {"ADD HL,A", 8},  {"ADD DE,A", 8},  {"ADD BC,A", 8}, {"ADD HL,NN", 16},
      {"ADD DE,NN", 16},   {"ADD BC,NN", 16}, {"SWAPNIB", 8},   {"MIRROR", 8},    {"PUSH NN", 23}, {"NEXTREG N,N", 20},
      {"NEXTREG N,A", 17}, {"PIXELDN", 8},    {"PIXELAD", 8},   {"SETAE", 8},     {"TEST N", 11},  {"BSLA DE,B", 8},
      {"BSRA DE,B", 8},    {"BSRL DE,B", 8},  {"BSRF DE,B", 8}, {"BRLC DE,B", 8}, {"JP (C)", 13}};
  // Must hold before the loop, which pairs both lists by position: k = 0 is row 798 and k = 28 is
  // row 826, the last one.
  ASSERT_EQ(z80n.size(), z80nInstructionCount);
  for (std::size_t k = 0; k < z80n.size(); ++k) {
    EXPECT_EQ(Z80InstructionTable[z80 + k].shape, z80n[k].shape);
    EXPECT_EQ(Z80InstructionTable[z80 + k].tStates, z80n[k].tStates) << z80n[k].shape;
  }
}

TEST(Z80Table, PatternsAgreeWithSizes) {
  for (const auto& row : Z80InstructionTable) {
    // Pattern items are separated by single spaces, so "3E XX" has one space and counts as two
    // bytes.
    std::size_t items = 1 + std::count(row.pattern.begin(), row.pattern.end(), ' ');
    EXPECT_EQ(items, row.size) << row.shape;
    std::size_t slotBytes = 0;
    for (auto w : operandWidthsOfShape(row.shape)) slotBytes += w;
    std::size_t xx = 0;
    // Each XX stands for one operand byte, so a two-byte NN needs two of them. Searching on from p
    // + 2 steps past the pair just counted.
    for (std::size_t p = row.pattern.find("XX"); p != std::string_view::npos; p = row.pattern.find("XX", p + 2)) ++xx;
    EXPECT_EQ(slotBytes, xx) << row.shape;
  }
}

TEST(Z80Table, LookupMapGroupsByLength) {
  // Group g covers shapes of g + 2 characters, from starts[g] up to but excluding starts[g + 1].
  // Lengths 2 to 12 give eleven groups, and the closing 827 is the end of the last one. A new row
  // shifts every start after its own group.
  const std::vector<std::uint32_t> starts = {0, 2, 20, 72, 160, 260, 503, 583, 665, 741, 773, 827};
  const auto got = z80ShapeLengthStarts();
  EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.end()), starts);
  const auto order = z80LookupOrder();
  ASSERT_EQ(order.size(), z80InstructionCount);
  for (std::size_t g = 0; g + 1 < starts.size(); ++g)
    for (auto i = starts[g]; i < starts[g + 1]; ++i) EXPECT_EQ(Z80InstructionTable[order[i]].shape.size(), g + 2);
  // The array and the lookup form give the same row for every shape.
  for (const auto& row : Z80InstructionTable) EXPECT_EQ(findZ80Instruction(row.shape), &row) << row.shape;
}

// The inputs cover lower case, lengths outside the groups (0, 1 and 13 characters) and lengths
// that do have a group but match no row, so finding a group must not count as finding a shape.
TEST(Z80Table, LookupRefusals) {
  for (std::string_view shape : {"ld a,n", "L", "", "LD A,(IX+N),N", "LD A,(IX)", "JP Z", "EX AF,AF"})
    EXPECT_EQ(findZ80Instruction(shape), nullptr) << shape;
}

// An N counts as an operand only when it stands alone; the letters in NZ, INC, NEG and NEXTREG
// must yield no width.
TEST(Z80Table, OperandWidths) {
  struct Case {
    std::string_view shape;
    std::vector<int> widths;
  };
  const std::vector<Case> cases = {
      {"LD (IX+N),N", {1, 1}}, {"LD HL,NN", {2}}, {"IN A,(C)", {}},    {"NEG", {}},
      {"DJNZ N", {1}},         {"JR NZ,N", {1}},  {"JP NZ,NN", {2}},   {"NEXTREG N,A", {1}},
      {"NEXTREG N,N", {1, 1}}, {"INC", {}},       {"LD (NN),SP", {2}}, {"PUSH NN", {2}},
  };
  for (const auto& c : cases) {
    const auto w = operandWidthsOfShape(c.shape);
    std::vector<int> got(w.begin(), w.end());
    EXPECT_EQ(got, c.widths) << c.shape;
  }
}

AsmTableEntry entryOf(std::string_view shape) {
  const auto* row = findZ80Instruction(shape);
  // A non-fatal check, since gtest's ASSERT macros need a void function. The empty entry returned
  // for an unknown shape avoids a null dereference.
  EXPECT_NE(row, nullptr) << shape;
  return row ? tableEntryOf(*row) : AsmTableEntry{};
}

TEST(Z80Table, EncodeFillsSlotsLowByteFirst) {
  struct Case {
    std::string_view shape;
    std::vector<std::int64_t> values;
    std::vector<std::uint8_t> bytes;
    std::optional<std::int64_t> warned;  // the value named by the range warning
  };
  // A plain byte accepts -128 to 255, but an index displacement stops at 127, so 200 warns in
  // (IX+N) while 255 passes in LD A,N. Values out of range are still encoded from their low bits:
  // -129 becomes 7F. A missing value fills its slot with zero and gives no warning.
  const std::vector<Case> cases = {
      {"LD A,N", {0x1234}, {0x3E, 0x34}, 0x1234},
      {"LD A,N", {255}, {0x3E, 0xFF}, std::nullopt},
      {"LD A,N", {-128}, {0x3E, 0x80}, std::nullopt},
      {"LD A,N", {-129}, {0x3E, 0x7F}, -129},
      {"LD A,N", {}, {0x3E, 0x00}, std::nullopt},
      {"LD (IX+N),N", {-2, 7}, {0xDD, 0x36, 0xFE, 0x07}, std::nullopt},
      {"LD (IX+N),N", {200, 7}, {0xDD, 0x36, 0xC8, 0x07}, 200},
      {"LD A,(IY+N)", {127}, {0xFD, 0x7E, 0x7F}, std::nullopt},
      {"LD A,(IY+N)", {128}, {0xFD, 0x7E, 0x80}, 128},
      {"JP NN", {0x8000}, {0xC3, 0x00, 0x80}, std::nullopt},
      {"LD HL,NN", {-1}, {0x21, 0xFF, 0xFF}, std::nullopt},
      {"LD HL,NN", {65536}, {0x21, 0x00, 0x00}, 65536},
      {"BIT 0,(IX+N)", {3}, {0xDD, 0xCB, 0x03, 0x46}, std::nullopt},
      {"NEXTREG N,N", {7, 3}, {0xED, 0x91, 0x07, 0x03}, std::nullopt},
      {"PUSH NN", {0x3412}, {0xED, 0x8A, 0x12, 0x34}, std::nullopt},
      {"NOP", {}, {0x00}, std::nullopt},
  };
  for (const auto& c : cases) {
    DiagnosticSink sink;
    AsmArena arena;
    auto bytes = encodeInstruction(arena, entryOf(c.shape), c.values, 9, sink);
    ASSERT_TRUE(bytes) << c.shape;
    EXPECT_EQ(*bytes, c.bytes) << c.shape;
    // Fatal so that the element read below exists; it also proves that in-range values leave the
    // sink empty.
    ASSERT_EQ(sink.diagnostics().size(), c.warned ? 1u : 0u) << c.shape;
    if (c.warned) {
      const auto& d = sink.diagnostics()[0];
      EXPECT_EQ(d.kind, DiagnosticKind::warning);
      EXPECT_EQ(d.pos.line, 9u);
      EXPECT_EQ(d.pos.column, 1u);
      EXPECT_EQ(d.text, "Value " + std::to_string(*c.warned) + " does not fit its operand of [" + std::string(c.shape) +
                            "]; only its low bytes are kept");
    }
  }
}

// A row whose pattern disagrees with its size is refused with the size message.
TEST(Z80Table, EncodeSizeMismatchIsReported) {
  // The pattern has three items against a declared size of 2; the next row has two against 1,
  // which also checks the singular "byte" in the message.
  const Z80InstructionRow broken{"LD A,N", "3E XX XX", 7, 2};
  const Z80InstructionRow one{"NOP", "00 00", 4, 1};
  struct Case {
    const Z80InstructionRow* row;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {&broken, "Invalid instruction [LD A,N] size (3 bytes). It should be 2 bytes."},
           {&one, "Invalid instruction [NOP] size (2 bytes). It should be 1 byte."},
       }) {
    DiagnosticSink sink;
    AsmArena arena;
    const std::int64_t values[] = {5};
    auto bytes = encodeInstruction(arena, tableEntryOf(*c.row), values, 4, sink);
    // A size mismatch still returns an engaged result, but with no bytes in it, so a caller
    // testing only for success must also look at the sink.
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->empty());
    ASSERT_EQ(sink.diagnostics().size(), 1u);
    EXPECT_EQ(sink.diagnostics()[0].text, c.text);
    EXPECT_EQ(sink.diagnostics()[0].kind, DiagnosticKind::error);
    EXPECT_EQ(sink.diagnostics()[0].pos.line, 4u);
  }
}

}  // namespace
}  // namespace mvn

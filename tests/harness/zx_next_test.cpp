// The Next model: each Z80N instruction against its documented effect in
// hand-worked examples (there is no Z80N core to compare with), its size and
// T-states against the assembler's instruction table, its flags against the
// plain Z80 instruction that defines them as run by libz80ex; the MMU, the
// Next register ports and $7FFD; and NEX files as the Next's loader takes them.
#include <gtest/gtest.h>

#include <map>

#include "assembler/z80_table.h"
#include "common/text.h"
#include "harness/zx_machine.h"
#include "harness/zx_test_files.h"
#include "nex/nex.h"

namespace mvn::zx {
namespace {

using testing::assembledProgram;
using testing::Bytes;

// Gives the caller sole ownership of a Next machine that has run its ROM start-up, for tests that
// need the ROM's font, screen or interrupt routine. A failed create is reported with EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
std::unique_ptr<Machine> bootedNext() {
  auto machine = Machine::create(Model::Next);
  EXPECT_TRUE(machine.has_value());
  (*machine)->boot();
  return std::move(*machine);
}

// Registers by name; "F~C" is F without its carry, for the instructions that
// leave the carry undefined.
std::uint16_t& field(Registers& r, std::string_view name) {
  // Returns a reference so that setNamed can write through it. Every name not listed here ends at
  // AF, so a new register name needs its own line, or it would silently read or change AF.
  if (name == "BC") return r.bc;
  if (name == "DE") return r.de;
  if (name == "HL") return r.hl;
  if (name == "SP") return r.sp;
  return r.af;
}

// Takes the registers by value because field() wants a modifiable reference; the caller's copy
// stays as it was. The names handled here but not in setNamed, PC and F~C, are for expected
// results and not for inputs.
std::uint16_t getNamed(Registers r, std::string_view name) {
  if (name == "A") return r.af >> 8;
  if (name == "F") return r.af & 0xFF;
  // Masking with $FE drops bit 0, the carry: after ADD HL,A with F=$FF the comparison is against
  // $FE whatever the carry became.
  if (name == "F~C") return r.af & 0xFE;
  if (name == "B") return r.bc >> 8;
  if (name == "PC") return r.pc;
  return field(r, name);
}

// Setting A, F or B replaces one half of its pair and keeps the other, so a list such as A then F
// builds up AF in steps. A later entry for the whole pair would overwrite the halves set before
// it.
void setNamed(Registers& r, std::string_view name, std::uint16_t v) {
  if (name == "A")
    r.af = static_cast<std::uint16_t>((r.af & 0xFF) | v << 8);
  else if (name == "F")
    r.af = static_cast<std::uint16_t>((r.af & 0xFF00) | (v & 0xFF));
  else if (name == "B")
    r.bc = static_cast<std::uint16_t>((r.bc & 0xFF) | v << 8);
  else
    field(r, name) = v;
}

// Serves both as an input to set before a run and as an expected value after it.
struct Reg {
  std::string_view name;
  std::uint16_t value;
};
using Memory = std::vector<std::pair<std::uint16_t, Bytes>>;

// Runs `code` at `at` (after `setup`, which runs first and ends right at `at`),
// with the given registers and memory, SP at $F000 unless given, and interrupts
// off, until the PC reaches `stopPc` (default: just after the code). The ROM is
// not booted: nothing here needs it, and a boot costs 50 frames.
struct Program {
  // The examples fill these fields by position, so their order matters. JP (C) at $8000 uses all
  // six: code, no registers, no memory, address, setup and stop address.
  Bytes code;
  std::vector<Reg> in = {};
  Memory memory = {};
  std::uint16_t at = 0x6000;
  Bytes setup = {};
  std::optional<std::uint16_t> stopPc = std::nullopt;
};

// The machine is handed back with the registers so that a test can still look at its memory and
// border after the run.
struct Ran {
  std::unique_ptr<Machine> machine;
  Registers before, after;
  RunResult result;
};

// Builds a fresh machine for each run, so nothing carries over from one example to the next. Setup
// and code are loaded as one block and execution falls from the first into the second: with the 14
// setup bytes of the JP (C) example and the code at $8000, the entry is $7FF2.
Ran runOn(Model model, const Program& run) {
  auto created = Machine::create(model);
  EXPECT_TRUE(created.has_value());
  auto m = std::move(*created);
  const std::uint16_t entry = static_cast<std::uint16_t>(run.at - run.setup.size());
  Bytes all = run.setup;
  all.insert(all.end(), run.code.begin(), run.code.end());
  EXPECT_TRUE(m->loadBinary(entry, all).has_value());
  // Loaded after the code, so a memory block that overlaps the code would replace it.
  for (const auto& [address, bytes] : run.memory) EXPECT_TRUE(m->loadBinary(address, bytes).has_value());
  // Must come before the registers are read: the PC it sets is then part of r and survives
  // setRegisters. The SP it leaves is replaced just below, before the example's own list is
  // applied, so an SP in that list wins over $F000.
  m->callAt(entry);
  Registers r = m->registers();
  r.sp = 0xF000;
  for (const Reg& reg : run.in) setNamed(r, reg.name, reg.value);
  r.iff1 = r.iff2 = false;
  m->setRegisters(r);
  // A repeating block copy leaves the PC on itself until BC reaches 0, so stopping just after the
  // code means that the whole copy has run. The frame limit ends a run that never gets there, and
  // the check on the reason then fails.
  const std::uint16_t stop = run.stopPc.value_or(static_cast<std::uint16_t>(run.at + run.code.size()));
  RunResult result = m->run({.maxFrames = 3, .stopAtPc = stop});
  EXPECT_EQ(result.reason, StopReason::ReachedPc);
  Registers after = m->registers();
  // The "before" registers are the ones set above, not the state after create, so differences such
  // as the count in R cover the run alone.
  return {std::move(m), r, after, result};
}

// One row of the table below: a program and the results to compare. Registers and memory that a
// row does not list are not checked, and the defaults let most rows leave out the last fields.
struct Example {
  std::string_view what;
  Program run;
  std::vector<Reg> out;
  Memory memoryOut = {};
  std::uint32_t tstates = 0;  // 0: not checked here
  std::optional<std::uint8_t> border = std::nullopt;
};

// The worked examples of the Z80N notes, and a few more for the forms they skip.
TEST(ZxNext, Z80nInstructionsDoWhatTheirWorkedExamplesSay) {
  // Source bytes for the repeating copies. LDIRX with A=$33 skips the third byte, so $EE stays
  // there. LDDRX reads the four backwards but writes forwards, giving 44 33 EE 11. LDPIRX takes
  // the low three address bits from E: DE=$9006 reads offsets 6, 7, 0, 1 of the eight bytes,
  // giving 77 88 11 22, and HL stays at $8003.
  const Bytes fourBytes = {0x11, 0x22, 0x33, 0x44};
  const Bytes eightBytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // JP (C) reading $05: port $253B with Next register $7F set to 5.
  const Bytes port05 = {0xED, 0x91, 0x7F, 0x05, 0x01, 0x3B, 0x24, 0x3E, 0x7F, 0xED, 0x79, 0x01, 0x3B, 0x25};
  const Example examples[] = {
      {"MUL 03*04", {{0xED, 0x30}, {{"DE", 0x0304}}}, {{"DE", 0x000C}}},
      {"MUL FF*FF", {{0xED, 0x30}, {{"DE", 0xFFFF}, {"F", 0xA5}}}, {{"DE", 0xFE01}, {"F", 0xA5}}},
      {"MUL 10*00", {{0xED, 0x30}, {{"DE", 0x1000}}}, {{"DE", 0x0000}}},
      {"MUL 0A*0A", {{0xED, 0x30}, {{"DE", 0x0A0A}}}, {{"DE", 0x0064}}},
      {"SWAPNIB", {{0xED, 0x23}, {{"A", 0x12}, {"F", 0xFF}}}, {{"A", 0x21}, {"F", 0xFF}}},
      {"MIRROR A0", {{0xED, 0x24}, {{"A", 0xA0}}}, {{"A", 0x05}}},
      {"MIRROR 01", {{0xED, 0x24}, {{"A", 0x01}}}, {{"A", 0x80}}},
      {"MIRROR 12", {{0xED, 0x24}, {{"A", 0x12}, {"F", 0x00}}}, {{"A", 0x48}, {"F", 0x00}}},
      {"TEST 0F, A=F0", {{0xED, 0x27, 0x0F}, {{"A", 0xF0}, {"F", 0xFF}}}, {{"A", 0xF0}, {"F", 0x54}}},
      {"TEST 81, A=81", {{0xED, 0x27, 0x81}, {{"A", 0x81}, {"F", 0x00}}}, {{"A", 0x81}, {"F", 0x94}}},
      {"SETAE E=00", {{0xED, 0x95}, {{"DE", 0x0000}}}, {{"A", 0x80}}},
      {"SETAE E=07", {{0xED, 0x95}, {{"DE", 0x0007}}}, {{"A", 0x01}}},
      {"SETAE E=0D", {{0xED, 0x95}, {{"DE", 0x000D}}}, {{"A", 0x04}}},
      {"SETAE E=FF", {{0xED, 0x95}, {{"DE", 0x00FF}}}, {{"A", 0x01}}},
      {"BSLA by 4", {{0xED, 0x28}, {{"DE", 0x0001}, {"B", 0x04}}}, {{"DE", 0x0010}}},
      {"BSLA by 16", {{0xED, 0x28}, {{"DE", 0x0001}, {"B", 0x10}}}, {{"DE", 0x0000}}},
      {"BSLA by 21 (1)", {{0xED, 0x28}, {{"DE", 0x0001}, {"B", 0x21}}}, {{"DE", 0x0002}, {"B", 0x21}}},
      {"BSRA 8000 by 1", {{0xED, 0x29}, {{"DE", 0x8000}, {"B", 0x01}}}, {{"DE", 0xC000}}},
      {"BSRA 8000 by 15", {{0xED, 0x29}, {{"DE", 0x8000}, {"B", 0x0F}}}, {{"DE", 0xFFFF}}},
      {"BSRA 8000 by 20", {{0xED, 0x29}, {{"DE", 0x8000}, {"B", 0x14}}}, {{"DE", 0xFFFF}}},
      {"BSRA 8421 by 4", {{0xED, 0x29}, {{"DE", 0x8421}, {"B", 0x04}}}, {{"DE", 0xF842}}},
      {"BSRA 4000 by 20", {{0xED, 0x29}, {{"DE", 0x4000}, {"B", 0x14}}}, {{"DE", 0x0000}}},
      {"BSRL 8000 by 15", {{0xED, 0x2A}, {{"DE", 0x8000}, {"B", 0x0F}}}, {{"DE", 0x0001}}},
      {"BSRL FFFF by 16", {{0xED, 0x2A}, {{"DE", 0xFFFF}, {"B", 0x10}}}, {{"DE", 0x0000}}},
      {"BSRF 0000 by 4", {{0xED, 0x2B}, {{"DE", 0x0000}, {"B", 0x04}}}, {{"DE", 0xF000}}},
      {"BSRF 1234 by 4", {{0xED, 0x2B}, {{"DE", 0x1234}, {"B", 0x04}}}, {{"DE", 0xF123}}},
      {"BRLC 8001 by 1", {{0xED, 0x2C}, {{"DE", 0x8001}, {"B", 0x01}}}, {{"DE", 0x0003}}},
      {"BRLC 8001 by 17", {{0xED, 0x2C}, {{"DE", 0x8001}, {"B", 0x11}}}, {{"DE", 0x0003}}},
      {"BRLC 1234 by 4", {{0xED, 0x2C}, {{"DE", 0x1234}, {"B", 0x04}}}, {{"DE", 0x2341}}},
      {"BRLC 1234 by 12", {{0xED, 0x2C}, {{"DE", 0x1234}, {"B", 0x0C}}}, {{"DE", 0x4123}}},
      {"BRLC 1234 by 16", {{0xED, 0x2C}, {{"DE", 0x1234}, {"B", 0x10}, {"F", 0x3C}}},
       {{"DE", 0x1234}, {"F", 0x3C}}},
      {"ADD HL,A", {{0xED, 0x31}, {{"HL", 0x12FF}, {"A", 0x02}, {"F", 0xFF}}}, {{"HL", 0x1301}, {"F~C", 0xFE}}},
      {"ADD HL,A wraps", {{0xED, 0x31}, {{"HL", 0xFFFF}, {"A", 0x02}, {"F", 0x00}}},
       {{"HL", 0x0001}, {"F~C", 0x00}}},
      {"ADD DE,A", {{0xED, 0x32}, {{"DE", 0x10F0}, {"A", 0x80}, {"HL", 0x5555}}},
       {{"DE", 0x1170}, {"HL", 0x5555}}},
      {"ADD BC,A", {{0xED, 0x33}, {{"BC", 0x00FF}, {"A", 0xFF}}}, {{"BC", 0x01FE}}},
      {"ADD HL,nn", {{0xED, 0x34, 0x01, 0x80}, {{"HL", 0x8000}, {"F", 0x00}}}, {{"HL", 0x0001}, {"F", 0x00}}},
      {"ADD DE,1234", {{0xED, 0x35, 0x34, 0x12}, {{"DE", 0x1000}}}, {{"DE", 0x2234}}},
      {"ADD BC,nn", {{0xED, 0x36, 0xFF, 0xFF}, {{"BC", 0x0010}, {"F", 0xFF}}}, {{"BC", 0x000F}, {"F", 0xFF}}},
      {"PUSH 1234", {{0xED, 0x8A, 0x12, 0x34}, {{"SP", 0x8000}}}, {{"SP", 0x7FFE}}, {{0x7FFE, {0x34, 0x12}}}},
      {"PUSH 1234, POP HL", {{0xED, 0x8A, 0x12, 0x34, 0xE1}, {{"SP", 0x8000}}}, {{"SP", 0x8000}, {"HL", 0x1234}}},
      {"PIXELAD 0000", {{0xED, 0x94}, {{"DE", 0x0000}}}, {{"HL", 0x4000}}},
      {"PIXELAD BFFF", {{0xED, 0x94}, {{"DE", 0xBFFF}}}, {{"HL", 0x57FF}}},
      {"PIXELAD 4710", {{0xED, 0x94}, {{"DE", 0x4710}}}, {{"HL", 0x4F02}}},
      {"PIXELAD 0100", {{0xED, 0x94}, {{"DE", 0x0100}}}, {{"HL", 0x4100}}},
      {"PIXELDN 4000", {{0xED, 0x93}, {{"HL", 0x4000}}}, {{"HL", 0x4100}}},
      {"PIXELDN 4700", {{0xED, 0x93}, {{"HL", 0x4700}}}, {{"HL", 0x4020}}},
      {"PIXELDN 47E0", {{0xED, 0x93}, {{"HL", 0x47E0}}}, {{"HL", 0x4800}}},
      {"PIXELDN 57FF", {{0xED, 0x93}, {{"HL", 0x57FF}}}, {{"HL", 0x581F}}},
      {"PIXELDN 50E3", {{0xED, 0x93}, {{"HL", 0x50E3}}}, {{"HL", 0x51E3}}},
      {"PIXELDN 5FE0 wraps", {{0xED, 0x93}, {{"HL", 0x5FE0}}}, {{"HL", 0x4000}}},
      {"JP (C) at 8000 reading 05",
       {{0xED, 0x98}, {}, {}, 0x8000, port05, 0x8140}, {{"PC", 0x8140}}},
      {"JP (C) at BFFE reading FF", {{0xED, 0x98}, {{"BC", 0x00FF}}, {}, 0xBFFE, {}, 0xFFC0}, {{"PC", 0xFFC0}}},
      {"OUTINB", {{0xED, 0x90}, {{"BC", 0x00FE}, {"HL", 0x7000}}, {{0x7000, {0x03}}}},
       {{"BC", 0x00FE}, {"HL", 0x7001}}, {}, 16, 3},
      {"LDIX skips the byte A holds",
       {{0xED, 0xA4}, {{"A", 0xE3}, {"F", 0xFF}, {"HL", 0x8000}, {"DE", 0x9000}, {"BC", 0x0001}},
        {{0x8000, {0xE3}}, {0x9000, {0x77}}}},
       {{"HL", 0x8001}, {"DE", 0x9001}, {"BC", 0x0000}, {"F", 0xE1}}, {{0x9000, {0x77}}}, 16},
      {"LDIX copies any other byte",
       {{0xED, 0xA4}, {{"A", 0xE3}, {"F", 0xFF}, {"HL", 0x8000}, {"DE", 0x9000}, {"BC", 0x0001}},
        {{0x8000, {0x42}}, {0x9000, {0x77}}}},
       {{"HL", 0x8001}, {"DE", 0x9001}, {"BC", 0x0000}, {"F", 0xC1}}, {{0x9000, {0x42}}}, 16},
      {"LDDX counts DE up",
       {{0xED, 0xAC}, {{"A", 0x00}, {"F", 0x00}, {"HL", 0x8001}, {"DE", 0x9000}, {"BC", 0x0002}},
        {{0x8000, {0x0E, 0x5A}}}},
       {{"HL", 0x8000}, {"DE", 0x9001}, {"BC", 0x0001}, {"F", 0x2C}}, {{0x9000, {0x5A}}}, 16},
      {"LDIRX", {{0xED, 0xB4}, {{"A", 0x33}, {"HL", 0x8000}, {"DE", 0x9000}, {"BC", 0x0004}},
                 {{0x8000, fourBytes}, {0x9000, {0xEE, 0xEE, 0xEE, 0xEE}}}},
       {{"HL", 0x8004}, {"DE", 0x9004}, {"BC", 0x0000}}, {{0x9000, {0x11, 0x22, 0xEE, 0x44}}}, 79},
      {"LDDRX", {{0xED, 0xBC}, {{"A", 0x22}, {"HL", 0x8003}, {"DE", 0x9000}, {"BC", 0x0004}},
                 {{0x8000, fourBytes}, {0x9000, {0xEE, 0xEE, 0xEE, 0xEE}}}},
       {{"HL", 0x7FFF}, {"DE", 0x9004}, {"BC", 0x0000}}, {{0x9000, {0x44, 0x33, 0xEE, 0x11}}}, 79},
      {"LDPIRX", {{0xED, 0xB7}, {{"A", 0x00}, {"HL", 0x8003}, {"DE", 0x9006}, {"BC", 0x0004}},
                  {{0x8000, eightBytes}}},
       {{"HL", 0x8003}, {"DE", 0x900A}, {"BC", 0x0000}}, {{0x9006, {0x77, 0x88, 0x11, 0x22}}}, 79},
      {"LDWS", {{0xED, 0xA5}, {{"HL", 0x80FF}, {"DE", 0xFF00}, {"F", 0x00}}, {{0x80FF, {0x5A}}}},
       {{"HL", 0x8000}, {"DE", 0x0000}, {"F~C", 0x50}}, {{0xFF00, {0x5A}}}, 14},
  };
  // The trace puts the example's name on any failure inside the loop, including those reported
  // from runOn.
  for (const Example& e : examples) {
    SCOPED_TRACE(e.what);
    Ran ran = runOn(Model::Next, e.run);
    for (const Reg& reg : e.out)
      EXPECT_EQ(getNamed(ran.after, reg.name), reg.value) << reg.name << " = " << std::hex << getNamed(ran.after, reg.name);
    // Reads through the machine after the run, so the bytes are seen as the MMU maps them at that
    // moment.
    for (const auto& [address, bytes] : e.memoryOut)
      EXPECT_EQ(ran.machine->readMemory(address, bytes.size()), bytes) << std::hex << address;
    // The count covers the whole run, setup included. For the four-byte copies it is three repeats
    // of 21 T and a last pass of 16 T, 79 T together.
    if (e.tstates) {
      EXPECT_EQ(ran.result.tstates, e.tstates);
    }
    // Used by OUTINB, which sends the byte 3 from $7000 to port $00FE, where its low bits set the
    // border.
    if (e.border) {
      EXPECT_EQ(ran.machine->border(), *e.border);
    }
  }
}

// The bytes of a table row with every operand byte zero.
Bytes encodingOf(const Z80InstructionRow& row) {
  // A pattern is hex bytes separated by spaces, with XX for each operand byte, so the length of
  // the result is the size of the instruction. Since runOn stops right after these bytes, a row
  // whose size disagrees with the model does not stop where expected.
  Bytes out;
  for (const std::string& item : split(row.pattern, ' ', true))
    out.push_back(item == "XX" ? 0 : static_cast<std::uint8_t>(std::stoi(item, nullptr, 16)));
  return out;
}

// Every Z80N row of the assembler's table runs in the table's T-states and
// size, counts R up by two per pass like every ED instruction, and on the 48K
// machine (libz80ex alone) its ED pair is the plain Z80's 8 T NOP.
TEST(ZxNext, RunsEveryZ80nRowOfTheInstructionTableWithItsTStates) {
  // Takes the last z80nInstructionCount rows of the table, so the Z80N rows must stay together at
  // its end.
  const std::span<const Z80InstructionRow> rows(Z80InstructionTable + z80InstructionCount - z80nInstructionCount,
                                                z80nInstructionCount);
  for (const Z80InstructionRow& row : rows) {
    SCOPED_TRACE(row.shape);
    // These three are timed differently on their last pass, so they are picked out by shape; a new
    // repeating form has to be added here.
    const bool repeats = row.shape == "LDIRX" || row.shape == "LDDRX" || row.shape == "LDPIRX";
    const bool jumps = row.shape == "JP (C)";
    // BC=1 makes a repeating copy finish in its first pass. BC must stay the first entry of the
    // list, because the two-pass run below changes it by index.
    Program run{encodingOf(row), {{"BC", 0x0001}, {"HL", 0x7000}, {"DE", 0x7100}, {"A", 0x00}}};
    if (jumps) run.stopPc = 0x7FC0;  // $6002 AND $C000, OR the idle $FF of port 1 shifted left 6
    Ran once = runOn(Model::Next, run);
    EXPECT_EQ(once.result.tstates, repeats ? 16u : row.tStates);
    // The low seven bits of R count and wrap, so the difference is masked: from $7F to $01 is
    // still 2.
    EXPECT_EQ((once.after.r - once.before.r) & 0x7F, 2);
    if (repeats) {
      // With BC=2 the first pass leaves BC at 1 and repeats at the table's T-states, and the
      // second ends at 16 T: 21 + 16 = 37 T, with R up by two for each pass.
      run.in[0].value = 2;
      Ran twice = runOn(Model::Next, run);
      EXPECT_EQ(twice.result.tstates, row.tStates + 16u);
      EXPECT_EQ((twice.after.r - twice.before.r) & 0x7F, 4);
    }
    // Just the ED pair is passed on: the zero operand bytes would run as NOPs of 4 T each and
    // spoil the count of 8. No stop address is given, so JP (C) too must go straight on to $6002
    // here.
    Ran plain = runOn(Model::Spectrum48K, Program{Bytes(run.code.begin(), run.code.begin() + 2), run.in});
    EXPECT_EQ(plain.result.tstates, 8u);
    EXPECT_EQ(plain.after.de, 0x7100);
    EXPECT_EQ(plain.after.hl, 0x7000);
  }
}

// TEST n sets the flags AND n sets; LDIX and LDDX those of LDI and LDD when they
// copy; LDWS those of INC D. The plain instructions run on libz80ex.
TEST(ZxNext, Z80nFlagsMatchThePlainInstructionsTheyFollow) {
  // Chosen to reach the edges of the flags: zero and sign, odd and even parity, bits 3 and 5 alone
  // in $28. As D for LDWS, $0F gives the half-carry, $7F the overflow to $80 and $FF the wrap to
  // zero.
  const std::uint8_t values[] = {0x00, 0x01, 0x0F, 0x28, 0x7F, 0x80, 0x81, 0xAA, 0xF0, 0xFF};
  auto flagsOf = [](const Ran& ran) { return static_cast<std::uint8_t>(ran.after.af); };
  // Starting from F all clear and all set shows both a flag that should be kept but is changed and
  // one that should be changed but is kept.
  for (std::uint8_t f : {0x00, 0xFF}) {
    for (std::uint8_t a : values) {
      for (std::uint8_t n : values) {
        SCOPED_TRACE(::testing::Message() << std::hex << "A=" << +a << " n=" << +n << " F=" << +f);
        const std::vector<Reg> in = {{"A", a}, {"F", f}, {"HL", 0x8000}, {"DE", 0x9000}, {"BC", 0x0002}};
        // AND n changes A, so the two runs are compared by flags alone, and TEST is checked
        // separately for leaving A as it was.
        Ran test = runOn(Model::Next, {{0xED, 0x27, n}, in});
        Ran andN = runOn(Model::Next, {{0xE6, n}, in});
        EXPECT_EQ(flagsOf(test), flagsOf(andN));
        EXPECT_EQ(test.after.af >> 8, a);
        if (n == a) continue;  // LDIX would skip the byte
        const Memory source = {{0x8000, {n}}};
        // BC goes from 2 to 1, so P/V must be set in both. The whole of AF can be compared because
        // neither instruction changes A.
        Ran ldix = runOn(Model::Next, {{0xED, 0xA4}, in, source});
        Ran ldi = runOn(Model::Next, {{0xED, 0xA0}, in, source});
        EXPECT_EQ(ldix.after.af, ldi.after.af);
        EXPECT_EQ(ldix.after.bc, ldi.after.bc);
        EXPECT_EQ(ldix.machine->peek(0x9000), ldi.machine->peek(0x9000));
        // DE is left out of the comparison on purpose: LDDX counts it up while LDD counts it down.
        // HL goes down in both.
        Ran lddx = runOn(Model::Next, {{0xED, 0xAC}, in, source});
        Ran ldd = runOn(Model::Next, {{0xED, 0xA8}, in, source});
        EXPECT_EQ(lddx.after.af, ldd.after.af);
        EXPECT_EQ(lddx.after.hl, ldd.after.hl);
      }
      // Here the value is D, and LDWS also writes its byte at D*256. None of the values is $60, so
      // the write cannot land on the code at $6000; keep that in mind when adding one.
      const std::vector<Reg> in = {{"F", f}, {"DE", static_cast<std::uint16_t>(a << 8)}, {"HL", 0x8000}};
      Ran ldws = runOn(Model::Next, {{0xED, 0xA5}, in});
      Ran incD = runOn(Model::Next, {{0x14}, in});
      EXPECT_EQ(flagsOf(ldws), flagsOf(incD)) << std::hex << "D=" << +a << " F=" << +f;
    }
  }
}

// A long LDIRX takes interrupts between its iterations and still copies right.
TEST(ZxNext, TakesInterruptsBetweenBlockCopyIterations) {
  auto m = bootedNext();
  ASSERT_TRUE(m->loadBinary(0x8000, assembledProgram("next_copy")).has_value());
  // The copy leaves the target alone where it skips a byte, so the old contents are needed to
  // check those places.
  const Bytes before = m->readMemory(0xC000, 0x3000);
  m->callAt(0x8000);
  // In IM 1 an interrupt jumps to $0038, so stopping there catches the first one before the ROM's
  // routine has used any register. BC is still the copy's count, and a value strictly between 0
  // and $3000 means that the copy was under way.
  ASSERT_EQ(m->run({.maxFrames = 3, .stopAtPc = 0x0038}).reason, StopReason::ReachedPc);
  const std::uint16_t bcAtInterrupt = m->registers().bc;
  EXPECT_GT(bcAtInterrupt, 0);
  EXPECT_LT(bcAtInterrupt, 0x3000);
  RunResult r = m->run({.maxFrames = 20});
  ASSERT_EQ(r.reason, StopReason::Returned);
  // $3000 iterations at 21 T are 258048 T; the copy by itself takes 5 T less, as its last pass is
  // 16 T.
  EXPECT_GT(r.tstates, 0x3000u * 21) << "the interrupts were served on the way";
  // The source is the ROM, where writes are lost, so reading it after the run gives the same bytes
  // the copy saw.
  const Bytes rom = m->readMemory(0x0000, 0x3000);
  const Bytes copy = m->readMemory(0xC000, 0x3000);
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < rom.size(); ++i) {
    // $C3 is the byte that the copy is expected to skip.
    if (rom[i] == 0xC3) {
      ++skipped;
      EXPECT_EQ(copy[i], before[i]) << i;
    } else {
      EXPECT_EQ(copy[i], rom[i]) << i;
    }
  }
  // Without a $C3 in the source the skipping would not have been tested at all.
  EXPECT_GT(skipped, 0u);
}

TEST(ZxNext, PagesThroughNextRegistersPortsAnd7ffd) {
  auto m = bootedNext();
  // Written out again rather than shared with the model, so that a change to its reset table shows
  // up here.
  const std::uint8_t reset[] = {0xFF, 0xFF, 0x0A, 0x0B, 0x04, 0x05, 0x00, 0x01};
  for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(m->nextRegister(static_cast<std::uint8_t>(0x50 + slot)), reset[slot]);
  EXPECT_EQ(m->screenLine(23), " \x7F 1981 Nine Tiles Networks Ltd") << "the ROM boots with the MMU at reset";
  // Kept from before the program runs, to compare with after its write to the ROM.
  const std::uint8_t romFirst = m->peek(0x0000);
  ASSERT_TRUE(m->loadBinary(0x8000, assembledProgram("next_mmu")).has_value());
  m->callAt(0x8000);
  // This program ends in a HALT instead of returning, so that is the reason to expect.
  ASSERT_EQ(m->run({.maxFrames = 2}).reason, StopReason::Halt);
  // Each step of the program leaves its own marker, from $A1 up, so a write that lands in the
  // wrong page can be told from the right one. The pages are read directly here, whatever the MMU
  // shows at the end.
  EXPECT_EQ(m->peekPage(0x20, 0), 0xA1) << "NEXTREG $52,$20";
  EXPECT_EQ(m->peekPage(0x0E, 0), 0xA2) << "NEXTREG $57,A";
  // Bank n is pages 2n and 2n+1, so page $0E is the first half of bank 7.
  EXPECT_EQ(m->peekBank(7, 0), 0xA2) << "page $0E is bank 7's lower half";
  EXPECT_EQ(m->peek(0x8100), 0x30) << "MMU6 read back through $253B";
  EXPECT_EQ(m->peekPage(0x30, 0), 0xA3) << "MMU6 written through $253B";
  EXPECT_EQ(m->peek(0x8101), 0xF3) << "bank 2's first byte read at $0000";
  // Page 4 is also in slot 4, which starts at $8000, so the byte written at $1F00 through slot 0
  // appears at $9F00.
  EXPECT_EQ(m->peek(0x9F00), 0xA4) << "a write at $1F00 with page 4 in slot 0";
  EXPECT_EQ(m->peek(0x0000), romFirst) << "ROM writes are lost";
  EXPECT_EQ(m->peek(0x8102), 0xFF) << "no RAM behind page $E0 in slot 5";
  // Reading 0 and not $FF means that slot 5 has RAM again by now, and that the byte written while
  // it had none did not reach it.
  EXPECT_EQ(m->peek(0xA000), 0x00) << "and its write went nowhere";
  EXPECT_EQ(m->peekBank(3, 0), 0xA6) << "$7FFD paged bank 3 in";
  EXPECT_EQ(m->peek(0x8103), 0x56) << "NEXTREG leaves the $243B selection alone";
  EXPECT_EQ(m->peekBank(4, 0), 0xA7) << "$7FFD locked with bank 4 paged";
  // Bank 4 is pages 8 and 9. They are still in slots 6 and 7 because the lock makes later writes
  // to $7FFD have no effect.
  EXPECT_EQ(m->nextRegister(0x56), 8);
  EXPECT_EQ(m->nextRegister(0x57), 9);
  EXPECT_EQ(m->nextRegister(0x50), 0xFF);
  EXPECT_EQ(m->nextRegister(0x51), 0xFF);
  EXPECT_EQ(m->nextRegister(0x52), 0x0A);
  // $2C is bank 4 in bits 0-2, bit 3 ($08) for the screen in bank 7 and bit 5 ($20) for the lock.
  EXPECT_EQ(m->pagingPort(), 0x2C);
  EXPECT_EQ(m->screenLine(23), "") << "the screen now shown is bank 7's";
}

// ---- NEX files

struct NexFile {
  // The map sorts by bank number, which is not the order in the file; nexBytes puts them in the
  // loader's order.
  std::map<int, Bytes> banks;  // 16 KiB each
  std::uint16_t pc = 0, sp = 0;
  std::uint8_t entryBank = 0;
  std::uint8_t screenFlags = 0;
  // Must hold exactly the blocks that screenFlags asks for, palettes included; otherwise the banks
  // after them are read from the wrong place.
  Bytes screens = {};  // the screen blocks, in file order
  std::uint8_t border = 7;
};

// Builds the file by hand, not with the compiler's writer, so that the loader is checked
// independently of it. Fields not set here stay zero.
Bytes nexBytes(const NexFile& f) {
  Bytes out(512, 0);
  const std::string_view magic = f.entryBank ? "NextV1.2" : "NextV1.1";
  std::copy(magic.begin(), magic.end(), out.begin());
  out[9] = static_cast<std::uint8_t>(f.banks.size());
  out[10] = f.screenFlags;
  out[11] = f.border;
  out[12] = static_cast<std::uint8_t>(f.sp), out[13] = static_cast<std::uint8_t>(f.sp >> 8);
  out[14] = static_cast<std::uint8_t>(f.pc), out[15] = static_cast<std::uint8_t>(f.pc >> 8);
  // One presence byte for each bank from offset 18; bank numbers must be 0-111, as the loop below
  // writes no others.
  for (const auto& [bank, bytes] : f.banks) out[18 + bank] = 1;
  out[139] = f.entryBank;
  out.insert(out.end(), f.screens.begin(), f.screens.end());
  static constexpr int order[] = {5, 2, 0, 1, 3, 4, 6, 7};
  // After the first eight, the order is simply the bank number. Banks 0, 2 and 5 are therefore
  // written as 5, 2, 0.
  for (int k = 0; k < 112; ++k) {
    auto it = f.banks.find(k < 8 ? order[k] : k);
    if (it != f.banks.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

// A 16 KiB bank of the fill byte with the given bytes placed at an offset. They must fit, since
// the copy does not make the bank longer.
Bytes bankWith(std::size_t at, const Bytes& bytes, std::uint8_t fill = 0) {
  Bytes bank(kBankSize, fill);
  std::copy(bytes.begin(), bytes.end(), bank.begin() + static_cast<std::ptrdiff_t>(at));
  return bank;
}

// The ULA screen bitmap of `text` on row 0 (6144 bytes), drawn with the ROM font.
Bytes screenWithText(Machine& m, std::string_view text) {
  Bytes pixels(6144, 0);
  // The eight pixel rows of a character are 256 bytes apart, so row 3 of column 2 is at $0302. The
  // font is read from $3D00 for the space, 8 bytes a character: "A" (65) is at $3E08. This needs
  // the ROM in slot 1, characters from 32 up and at most 32 of them.
  for (std::size_t col = 0; col < text.size(); ++col)
    for (int y = 0; y < 8; ++y)
      pixels[static_cast<std::size_t>(y) << 8 | col] = m.peek(static_cast<std::uint16_t>(0x3D00 + (text[col] - 32) * 8 + y));
  return pixels;
}

TEST(ZxNext, LoadsANexFileLikeTheNextLoader) {
  auto m = bootedNext();
  // Drawn before loading, while the booted ROM is in place. The rest of the bank is filled with
  // zeros to its full 16 KiB, as the file needs.
  Bytes bank5 = screenWithText(*m, "FROM BANK 5");
  bank5.resize(kBankSize, 0);
  // ld a,($C000) / ld ($8100),a / ret
  const Bytes code = {0x3A, 0x00, 0xC0, 0x32, 0x00, 0x81, 0xC9};
  // The banks cover the reordered first eight as well as 8 and 111, the first and last of those in
  // plain order. Each has its own contents, so banks loaded in the wrong order would show.
  NexFile file{.banks = {{5, bank5}, {2, bankWith(0, code)}, {0, bankWith(0, {0x5A})}, {1, Bytes(kBankSize, 0x81)},
                         {3, Bytes(kBankSize, 0x83)}, {8, Bytes(kBankSize, 0x88)}, {111, Bytes(kBankSize, 0xEF)}},
               .pc = 0x8000, .sp = 0xFF00, .border = 4};
  ASSERT_TRUE(m->loadFile("prog.NEX", nexBytes(file)).has_value()) << m->errorText();
  Registers r = m->registers();
  EXPECT_EQ(r.pc, 0x8000);
  EXPECT_EQ(r.sp, 0xFEFE) << "the return address the run watches for sits below SP";
  EXPECT_EQ(r.iy, 0x5C3A);
  EXPECT_EQ(r.im, 1);
  EXPECT_FALSE(r.iff1);
  EXPECT_EQ(m->border(), 4);
  ASSERT_EQ(m->run({.maxFrames = 2}).reason, StopReason::Returned);
  EXPECT_EQ(m->peek(0x8100), 0x5A) << "bank 0 at $C000";
  EXPECT_EQ(m->screenLine(0), "FROM BANK 5");
  // Looks at the last byte of each bank, which a copy that stopped short would leave wrong.
  for (int bank : {1, 3, 8, 111}) EXPECT_EQ(m->peekBank(bank, 0x3FFF), file.banks[bank][0]) << bank;
  EXPECT_EQ(m->nextRegister(0x56), 0);
  EXPECT_EQ(modelForFile("x.nex", {}), Model::Next);
}

TEST(ZxNext, PagesTheEntryBankInAndLoadsScreenBlocks) {
  auto m = bootedNext();
  Bytes ula = screenWithText(*m, "ULA SCREEN");
  // The 768 bytes after the bitmap are the attributes, $38 each: 6144 + 768 = 6912.
  ula.resize(6912, 0x38);
  Bytes screens(512, 0);  // Layer 2 palette, read past
  const Bytes layer2(3 * kBankSize, 0x92);
  screens.insert(screens.end(), layer2.begin(), layer2.end());
  screens.insert(screens.end(), ula.begin(), ula.end());
  // ld a,$24 / ld ($8100),a / ret, at $C000 in bank 24
  NexFile file{.banks = {{24, bankWith(0, {0x3E, 0x24, 0x32, 0x00, 0x81, 0xC9})}},
               .pc = 0xC000, .sp = 0x8000, .entryBank = 24, .screenFlags = 0x03, .screens = screens};
  // Flags $03 name a Layer 2 and a ULA screen, and with bit 7 clear the palette comes first. If
  // its 512 bytes were not stepped over, each later block would be read from too early in the
  // file.
  ASSERT_TRUE(m->loadNex(nexBytes(file)).has_value()) << m->errorText();
  EXPECT_EQ(m->nextRegister(0x56), 48);
  EXPECT_EQ(m->nextRegister(0x57), 49);
  ASSERT_EQ(m->run({.maxFrames = 2}).reason, StopReason::Returned);
  EXPECT_EQ(m->peek(0x8100), 0x24);
  EXPECT_EQ(m->screenLine(0), "ULA SCREEN");
  EXPECT_EQ(m->attribute(0, 0), 0x38);
  for (int bank : {9, 10, 11}) EXPECT_EQ(m->peekBank(bank, 0x3FFF), 0x92) << "Layer 2 in bank " << bank;
}

TEST(ZxNext, RefusesBadNexFilesAndKeepsTheMachine) {
  // One bank makes 512 + 16384 = 16896 bytes, the size the message for the cut file quotes. Each
  // bad file differs from this one in a single respect, so that one check alone should refuse it.
  const Bytes good = nexBytes({.banks = {{2, Bytes(kBankSize, 0)}}, .pc = 0x8000, .sp = 0x8000});
  Bytes badMagic = good;
  badMagic[3] = 'X';
  Bytes badVersion = good;
  badVersion[7] = '9';
  Bytes cut = good;
  cut.pop_back();
  Bytes badEntry = good;
  // The first number past the last bank, 111.
  badEntry[139] = 112;
  struct Case {
    std::string_view what;
    Model model;
    Bytes bytes;
    ErrorCode error;
    std::string text;
  };
  const Case cases[] = {
      {"48K machine", Model::Spectrum48K, good, ErrorCode::Invalid, "a NEX file needs the Next machine"},
      {"short header", Model::Next, Bytes(good.begin(), good.begin() + 511), ErrorCode::UnexpectedEof,
       "truncated NEX file: the 512-byte header is cut off"},
      {"magic", Model::Next, badMagic, ErrorCode::Invalid, "not a NEX file: the header does not begin Next V1.0-V1.2"},
      {"version", Model::Next, badVersion, ErrorCode::Invalid,
       "not a NEX file: the header does not begin Next V1.0-V1.2"},
      {"cut bank", Model::Next, cut, ErrorCode::UnexpectedEof,
       "truncated NEX file: its screens and banks need 16896 bytes, it has 16895"},
      {"entry bank", Model::Next, badEntry, ErrorCode::Invalid, "the NEX file's entry bank 112 is not 0-111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new machine for each case, so that the error text belongs to this load.
    auto m = std::move(*Machine::create(c.model));
    m->boot();
    auto loaded = m->loadNex(c.bytes);
    // Stops the test if the load succeeded, as there would be no error to read below.
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), c.error);
    EXPECT_EQ(m->errorText(), c.text);
    EXPECT_EQ(m->screenLine(23), " \x7F 1981 Nine Tiles Networks Ltd");
  }
}

// The compiler's NEX writer with a program that prints through the ROM: the
// system variables it puts in bank 5 carry the ROM's printing; the stack is
// where the writer (or --set:nex:sp) puts it.
TEST(ZxNext, RunsWhatTheNexWriterBuilds) {
  struct Case {
    std::uint16_t origin;
    std::uint8_t entryBank;
    std::uint16_t sp;
    bool spGiven = false;
  };
  // An origin of $C000 goes with entry bank 24, whose pages 48 and 49 the loader puts in slots 6
  // and 7; the lower origins go with bank 0. The last two cases give an SP of their own.
  for (Case c : {Case{0x8000, 0, 0x8000}, Case{0xC000, 24, 0x8000}, Case{0x6000, 0, 0x6000},
                 Case{0x8000, 0, 0xFFFE, true}, Case{0xC000, 24, 0x7000, true}}) {
    SCOPED_TRACE(c.origin);
    ImageLayout layout;
    // hello.s is assembled for $8000 and uses only relative jumps, but its message
    // address is absolute: move it with the origin.
    Bytes code = assembledProgram("hello");
    // The two bytes after the LD HL opcode at offset 5 are the address, low byte first. A message
    // $20 bytes into the program is at $8020 as assembled and at $C020 for an origin of $C000.
    const std::uint16_t message = static_cast<std::uint16_t>(code[6] | code[7] << 8);
    ASSERT_EQ(code[5], 0x21) << "ld hl,message";
    const std::uint16_t moved = static_cast<std::uint16_t>(message - 0x8000 + c.origin);
    code[6] = static_cast<std::uint8_t>(moved), code[7] = static_cast<std::uint8_t>(moved >> 8);
    layout.blocks.push_back({code, std::nullopt, c.origin});
    layout.origin = layout.entry = c.origin;
    auto nex = writeNex(layout, c.sp, c.spGiven);
    ASSERT_TRUE(nex.has_value());
    auto m = std::move(*Machine::create(Model::Next));
    ASSERT_TRUE(m->loadNex(*nex).has_value()) << m->errorText();
    EXPECT_EQ(m->nextRegister(0x56), c.entryBank * 2);
    EXPECT_EQ(m->registers().sp, c.sp - 2) << "SP from the header, less the return address the run watches";
    // Ending by a return shows that the stack held the watched address through the ROM's printing;
    // on failure the screen is added to the message.
    ASSERT_EQ(m->run({.maxFrames = 10}).reason, StopReason::Returned) << m->screenDump();
    EXPECT_EQ(m->screenLine(0), "HELLO") << m->screenDump();
  }
}

}  // namespace
}  // namespace mvn::zx

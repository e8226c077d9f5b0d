// The Next model of the headless Spectrum: the Z80N instructions, the MMU and
// the NEX loader.
//
// What is modelled, and how far:
// - The Z80N instructions (all ED-prefixed) run with the effects and T-states of
//   the assembler's instruction table. libz80ex does not know them: it steps over
//   "ED xx" as the 8 T NOP a plain Z80 sees (which keeps R, the EI shadow and the
//   instruction boundary right) and this file then applies the instruction's
//   effect, reads its operands and moves the PC on. A prefix DD or FD in front of
//   ED is not looked through: DD ED 30 runs as a plain Z80 would run it. The
//   repeating block copies run one iteration per step (21 T, PC stays), the last
//   16 T, so interrupts come between iterations. Flags follow the instruction
//   table's documented effects: TEST as AND; the block copies H=0, N=0, P/V =
//   BC not 0, bit 3 = bit 3 of A+byte, bit 5 = bit 1 of A+byte, S Z C kept (for
//   LDPIRX as well); LDWS as INC D with C kept; ADD rr,A clears C, the carry the
//   core loads from a bit the sum never sets; the rest keep F.
// - Eight 8 KiB MMU slots, Next registers $50-$57, reset to FF FF 0A 0B 04 05
//   00 01. In slots 0 and 1 a page of $E0 or more shows the ROM (both halves of
//   the 16 KiB OpenSE ROM); in slots 2-7 it shows no RAM (reads $FF, writes are
//   lost). ROM writes are lost.
// - NEXTREG and ports $243B (select) and $253B (data) reach the same registers;
//   NEXTREG leaves the selection alone. Registers other than the MMU hold what
//   was written and do nothing.
// - Port $7FFD (decoded as A15=0, A14=1, A1=0; locked by its bit 5 as on the
//   128K machine) maps the selected bank's two pages into slots 6 and 7 and puts
//   the ROM back in slots 0 and 1; slots 2-5 keep their pages. Bit 3 shows bank 7
//   instead of bank 5 as the ULA screen, which is always read from the bank
//   itself, whatever the MMU shows at $4000.
// - No Layer 2, sprites, copper, DMA, turbo speeds or contention.
#include <fmt/format.h>
#include <z80ex/z80ex.h>

#include <algorithm>
#include <bit>

#include "harness/zx_machine.h"

namespace mvn::zx {
namespace {

constexpr std::size_t kPageSize = 0x2000;
constexpr std::uint8_t kMmuReset[8] = {0xFF, 0xFF, 0x0A, 0x0B, 0x04, 0x05, 0x00, 0x01};

enum Flag : std::uint8_t { C = 0x01, N = 0x02, PV = 0x04, F3 = 0x08, H = 0x10, F5 = 0x20, Z = 0x40, S = 0x80 };

struct Z80nRow {
  std::uint8_t opcode;  // the byte after ED
  std::uint8_t size;
  std::uint8_t tstates;  // repeating forms: per repeated iteration; the last one is 16
};

// Sizes and T-states as the assembler's instruction table has them.
constexpr Z80nRow kZ80nRows[] = {
    {0x23, 2, 8},  {0x24, 2, 8},  {0x27, 3, 11}, {0x28, 2, 8},  {0x29, 2, 8},  {0x2A, 2, 8},
    {0x2B, 2, 8},  {0x2C, 2, 8},  {0x30, 2, 8},  {0x31, 2, 8},  {0x32, 2, 8},  {0x33, 2, 8},
    {0x34, 4, 16}, {0x35, 4, 16}, {0x36, 4, 16}, {0x8A, 4, 23}, {0x90, 2, 16}, {0x91, 4, 20},
    {0x92, 3, 17}, {0x93, 2, 8},  {0x94, 2, 8},  {0x95, 2, 8},  {0x98, 2, 13}, {0xA4, 2, 16},
    {0xA5, 2, 14}, {0xAC, 2, 16}, {0xB4, 2, 21}, {0xB7, 2, 21}, {0xBC, 2, 21},
};
static_assert(std::size(kZ80nRows) == 29);

const Z80nRow* z80nRow(std::uint8_t opcode) {
  for (const Z80nRow& row : kZ80nRows)
    if (row.opcode == opcode) return &row;
  return nullptr;
}

std::uint8_t lo(std::uint16_t w) { return static_cast<std::uint8_t>(w); }
std::uint8_t hi(std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); }
std::uint16_t pair(std::uint8_t h, std::uint8_t l) { return static_cast<std::uint16_t>(h << 8 | l); }

std::uint8_t mirrored(std::uint8_t v) {
  std::uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (v & (1 << bit)) out |= static_cast<std::uint8_t>(0x80 >> bit);
  return out;
}

// The flags of the block copies after reading byte t: S, Z and C kept.
std::uint8_t blockFlags(std::uint8_t f, std::uint8_t a, std::uint8_t t, std::uint16_t bc) {
  const std::uint8_t sum = static_cast<std::uint8_t>(a + t);
  std::uint8_t out = f & (S | Z | C);
  if (bc != 0) out |= PV;
  if (sum & 0x08) out |= F3;
  if (sum & 0x02) out |= F5;
  return out;
}

// PIXELDN: the line number H4H3 L7L6L5 H2H1H0 counts up by one, wrapping within
// those bits; the other bits of H and L stay.
std::uint16_t pixelDown(std::uint16_t hl) {
  const std::uint8_t h = hi(hl), l = lo(hl);
  unsigned line = ((h >> 3 & 3) << 6) | ((l >> 5 & 7) << 3) | (h & 7);
  line = (line + 1) & 0xFF;
  const std::uint8_t nh = static_cast<std::uint8_t>((h & 0xE0) | ((line >> 6 & 3) << 3) | (line & 7));
  const std::uint8_t nl = static_cast<std::uint8_t>((l & 0x1F) | ((line >> 3 & 7) << 5));
  return pair(nh, nl);
}

std::uint16_t pixelAddress(std::uint8_t y, std::uint8_t x) {
  return static_cast<std::uint16_t>(0x4000 + ((y & 0xC0) << 5) + ((y & 0x07) << 8) + ((y & 0x38) << 2) +
                                    (x >> 3));
}

// The barrel shifts of DE by B (BSLA, BSRA, BSRL, BSRF: B&1F; BRLC: B&0F).
std::uint16_t barrelShift(std::uint8_t opcode, std::uint16_t de, std::uint8_t b) {
  const unsigned n = b & 0x1F;
  const std::uint32_t v = de;
  switch (opcode) {
    case 0x28: return n >= 16 ? 0 : static_cast<std::uint16_t>(v << n);
    case 0x29: {
      const std::uint32_t fill = (de & 0x8000) ? 0xFFFF0000u : 0;
      return static_cast<std::uint16_t>((fill | v) >> std::min(n, 16u));
    }
    case 0x2A: return n >= 16 ? 0 : static_cast<std::uint16_t>(v >> n);
    case 0x2B: return n >= 16 ? 0xFFFF : static_cast<std::uint16_t>((0xFFFF0000u | v) >> n);
    default: return std::rotl(de, b & 0x0F);
  }
}

std::uint16_t readWord(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

// --- Memory and registers

void Machine::resetNext() {
  nextRegs_.fill(0);
  std::copy(std::begin(kMmuReset), std::end(kMmuReset), nextRegs_.begin() + 0x50);
  nextRegSelect_ = 0;
}

// Slots 0 and 1 show the ROM for a page of $E0 or more, slots 2-7 no RAM then.
void Machine::mapNextMemory() {
  for (std::size_t slot = 0; slot < 8; ++slot) {
    const std::uint8_t page = nextRegs_[0x50 + slot];
    if (page < 0xE0) {
      readSlot_[slot] = writeSlot_[slot] = &ram_[page * kPageSize];
      continue;
    }
    readSlot_[slot] = slot < 2 ? rom_.data() + slot * kPageSize : noRam_.data();
    writeSlot_[slot] = lostWrites_.data();
  }
}

void Machine::writeNextRegister(std::uint8_t reg, std::uint8_t value) {
  nextRegs_[reg] = value;
  if (reg >= 0x50 && reg <= 0x57) mapNextMemory();
}

// --- Z80N instructions

bool Machine::z80nInstructionAt(std::uint16_t pc) const {
  return readByte(pc) == 0xED && z80nRow(readByte(static_cast<std::uint16_t>(pc + 1))) != nullptr;
}

std::uint32_t Machine::stepZ80N() {
  const std::uint16_t pc = reg(regPC);
  const std::uint8_t opcode = readByte(static_cast<std::uint16_t>(pc + 1));
  // libz80ex takes ED xx for a NOP (possibly as two steps, prefix and opcode).
  do z80ex_step(cpu_.get());
  while (!atInstructionBoundary());
  const Z80nRow& row = *z80nRow(opcode);
  std::uint16_t nextPc = static_cast<std::uint16_t>(pc + row.size);
  std::uint32_t tstates = row.tstates;
  executeZ80N(pc, opcode, nextPc, tstates);
  setReg(regPC, nextPc);
  return tstates;
}

void Machine::executeZ80N(std::uint16_t pc, std::uint8_t opcode, std::uint16_t& nextPc,
                          std::uint32_t& tstates) {
  auto operand = [&](int k) { return readByte(static_cast<std::uint16_t>(pc + 2 + k)); };
  const std::uint16_t af = reg(regAF), bc = reg(regBC), de = reg(regDE), hl = reg(regHL);
  const std::uint8_t a = hi(af), f = lo(af);
  auto setA = [&](std::uint8_t v) { setReg(regAF, pair(v, f)); };
  // One step of LDIX, LDDX or LDPIRX: t from `from`, written unless it equals A.
  auto blockStep = [&](std::uint16_t from, int hlStep) {
    const std::uint8_t t = readByte(from);
    if (t != a) writeByte(de, t);
    const std::uint16_t count = static_cast<std::uint16_t>(bc - 1);
    setReg(regHL, static_cast<std::uint16_t>(hl + hlStep));
    setReg(regDE, static_cast<std::uint16_t>(de + 1));
    setReg(regBC, count);
    setReg(regAF, pair(a, blockFlags(f, a, t, count)));
    return count;
  };
  auto repeatWhile = [&](std::uint16_t count) {
    if (count != 0)
      nextPc = pc;
    else
      tstates = 16;
  };
  switch (opcode) {
    case 0x23: setA(static_cast<std::uint8_t>(a << 4 | a >> 4)); break;
    case 0x24: setA(mirrored(a)); break;
    case 0x27: {
      const std::uint8_t r = a & operand(0);
      std::uint8_t nf = H | (r & (S | F5 | F3));
      if (r == 0) nf |= Z;
      if (std::popcount(r) % 2 == 0) nf |= PV;
      setReg(regAF, pair(a, nf));
      break;
    }
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2B:
    case 0x2C: setReg(regDE, barrelShift(opcode, de, hi(bc))); break;
    case 0x30: setReg(regDE, static_cast<std::uint16_t>(hi(de) * lo(de))); break;
    case 0x31:
    case 0x32:
    case 0x33: {
      static constexpr int pairs[] = {regHL, regDE, regBC};
      const int r = pairs[opcode - 0x31];
      setReg(r, static_cast<std::uint16_t>(reg(r) + a));
      setReg(regAF, pair(a, f & ~C));
      break;
    }
    case 0x34:
    case 0x35:
    case 0x36: {
      static constexpr int pairs[] = {regHL, regDE, regBC};
      const int r = pairs[opcode - 0x34];
      setReg(r, static_cast<std::uint16_t>(reg(r) + pair(operand(1), operand(0))));
      break;
    }
    case 0x8A: {
      // The operand is high byte first.
      const std::uint16_t sp = static_cast<std::uint16_t>(reg(regSP) - 2);
      writeByte(static_cast<std::uint16_t>(sp + 1), operand(0));
      writeByte(sp, operand(1));
      setReg(regSP, sp);
      break;
    }
    case 0x90:
      writePort(bc, readByte(hl));
      setReg(regHL, static_cast<std::uint16_t>(hl + 1));
      break;
    case 0x91: writeNextRegister(operand(0), operand(1)); break;
    case 0x92: writeNextRegister(operand(0), a); break;
    case 0x93: setReg(regHL, pixelDown(hl)); break;
    case 0x94: setReg(regHL, pixelAddress(hi(de), lo(de))); break;
    case 0x95: setA(static_cast<std::uint8_t>(0x80 >> (lo(de) & 7))); break;
    case 0x98:
      nextPc = static_cast<std::uint16_t>((nextPc & 0xC000) | readPort(bc) << 6);
      break;
    case 0xA4: blockStep(hl, 1); break;
    case 0xA5: {
      writeByte(de, readByte(hl));
      setReg(regHL, pair(hi(hl), static_cast<std::uint8_t>(lo(hl) + 1)));
      const std::uint8_t d = static_cast<std::uint8_t>(hi(de) + 1);
      setReg(regDE, pair(d, lo(de)));
      std::uint8_t nf = (f & C) | (d & (S | F5 | F3));
      if (d == 0) nf |= Z;
      if ((d & 0x0F) == 0) nf |= H;
      if (d == 0x80) nf |= PV;
      setReg(regAF, pair(a, nf));
      break;
    }
    case 0xAC: blockStep(hl, -1); break;
    case 0xB4: repeatWhile(blockStep(hl, 1)); break;
    case 0xB7:
      repeatWhile(blockStep(static_cast<std::uint16_t>((hl & 0xFFF8) | (lo(de) & 7)), 0));
      break;
    case 0xBC: repeatWhile(blockStep(hl, -1)); break;
    default: break;
  }
}

// --- NEX files

// What the Next's loader does with a NEX file: the 512-byte header, then the
// screens its flags name, then the 16 KiB banks it marks present, in the order
// 5, 2, 0, 1, 3, 4, 6, 7, 8 ... 111. Screens: Layer 2 pixels go to banks 9-11;
// the ULA screen (6912 bytes) to bank 5; LoRes, Timex HiRes and HiColour (6144
// bytes each at $4000 and $6000) to bank 5; palettes are read past. The loader
// then sets the border, the MMU as at reset with the header's entry bank in
// slots 6 and 7, SP and PC, with interrupts off, IM 1 and IY at the system
// variables; a PC of 0 means no program to start (the file is only loaded).
Status Machine::loadNex(std::span<const std::uint8_t> b) {
  if (model_ != Model::Next) return failWith(ErrorCode::Invalid, "a NEX file needs the Next machine");
  if (b.size() < 512)
    return failWith(ErrorCode::UnexpectedEof, "truncated NEX file: the 512-byte header is cut off");
  const std::string_view magic(reinterpret_cast<const char*>(b.data()), 8);
  if (!magic.starts_with("Next") || (magic.substr(4) != "V1.0" && magic.substr(4) != "V1.1" &&
                                     magic.substr(4) != "V1.2"))
    return failWith(ErrorCode::Invalid, "not a NEX file: the header does not begin Next V1.0-V1.2");
  const std::uint8_t screens = b[10];
  const bool palettes = !(screens & 0x80);
  struct Piece {
    std::size_t at;
    std::size_t length;
    std::size_t ramOffset;  // into ram_
    bool load;
  };
  std::vector<Piece> pieces;
  std::size_t at = 512;
  auto take = [&](std::size_t length, std::size_t ramOffset, bool load) {
    pieces.push_back({at, length, ramOffset, load});
    at += length;
  };
  const std::size_t bank5 = 5 * kBankSize;
  if ((screens & 0x01) && palettes) take(512, 0, false);
  if (screens & 0x01) take(3 * kBankSize, 9 * kBankSize, true);
  if (screens & 0x02) take(6912, bank5, true);
  if ((screens & 0x04) && palettes) take(512, 0, false);
  for (std::uint8_t timex : {0x04, 0x08, 0x10})
    if (screens & timex) take(6144, bank5, true), take(6144, bank5 + 0x2000, true);
  static constexpr int firstBanks[] = {5, 2, 0, 1, 3, 4, 6, 7};
  for (int k = 0; k < 112; ++k) {
    const int bank = k < 8 ? firstBanks[k] : k;
    if (b[18 + bank]) take(kBankSize, static_cast<std::size_t>(bank) * kBankSize, true);
  }
  if (at > b.size())
    return failWith(ErrorCode::UnexpectedEof,
                    fmt::format("truncated NEX file: its screens and banks need {} bytes, it has {}", at,
                                b.size()));
  const std::uint8_t entryBank = b[139];
  if (entryBank >= 112)
    return failWith(ErrorCode::Invalid, fmt::format("the NEX file's entry bank {} is not 0-111", entryBank));

  boot();
  for (const Piece& p : pieces)
    if (p.load)
      std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(p.at), p.length,
                  ram_.begin() + static_cast<std::ptrdiff_t>(p.ramOffset));
  Registers r = registers();
  r.sp = readWord(b, 12);
  r.pc = readWord(b, 14);
  r.iy = 0x5C3A;
  r.im = 1;
  r.iff1 = r.iff2 = false;
  startSnapshot(r, b[11], 0);
  resetNext();
  nextRegs_[0x56] = static_cast<std::uint8_t>(entryBank * 2);
  nextRegs_[0x57] = static_cast<std::uint8_t>(entryBank * 2 + 1);
  mapNextMemory();
  if (r.pc != 0) callAt(r.pc);
  return {};
}

}  // namespace mvn::zx

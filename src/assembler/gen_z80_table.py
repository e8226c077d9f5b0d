#!/usr/bin/env python3
"""Writes z80_table_data.inc: every Z80/Z80N instruction shape with its bytes,
T-states and size, in definition order (documented Z80 by mnemonic, then SLL,
then the index halves, then Z80N).

Run from this directory: python3 gen_z80_table.py > z80_table_data.inc
The rows are checked against binutils-z80 and libz80ex by the table tests.
"""

R8 = ["B", "C", "D", "E", "H", "L", None, "A"]  # register codes; 6 is (HL)
REGS = ["A", "B", "C", "D", "E", "H", "L"]
CONDS = ["NZ", "Z", "NC", "C", "PO", "PE", "P", "M"]
INDEX = [("IX", "DD"), ("IY", "FD")]


def code(r):
    return R8.index(r)


def hx(v):
    return "%02X" % v


documented = []
sll_rows = []
halves = []
z80n = []


def row(dest, shape, pattern, t):
    size = len(pattern.split())
    dest.append((shape, pattern, t, size))


def doc(shape, pattern, t):
    row(documented, shape, pattern, t)


def alu8(m, base, imm, with_a):
    pre = "A," if with_a else ""
    for r in REGS:
        doc(f"{m} {pre}{r}", hx(base + code(r)), 4)
    doc(f"{m} {pre}(HL)", hx(base + 6), 7)
    for ix, p in INDEX:
        doc(f"{m} {pre}({ix}+N)", f"{p} {hx(base + 6)} XX", 19)
    doc(f"{m} {pre}N", f"{hx(imm)} XX", 7)
    for ix, p in INDEX:
        row(halves, f"{m} {pre}{ix}H", f"{p} {hx(base + 4)}", 8)
        row(halves, f"{m} {pre}{ix}L", f"{p} {hx(base + 5)}", 8)


PAIRS = ["BC", "DE", "HL", "SP"]

# 8-bit arithmetic and logic
alu8("ADD", 0x80, 0xC6, True)
alu8("ADC", 0x88, 0xCE, True)
alu8("SBC", 0x98, 0xDE, True)
alu8("SUB", 0x90, 0xD6, False)
alu8("AND", 0xA0, 0xE6, False)
alu8("XOR", 0xA8, 0xEE, False)
alu8("OR", 0xB0, 0xF6, False)
alu8("CP", 0xB8, 0xFE, False)

# 16-bit arithmetic
for i, rr in enumerate(PAIRS):
    doc(f"ADD HL,{rr}", hx(0x09 + 16 * i), 11)
    doc(f"ADC HL,{rr}", f"ED {hx(0x4A + 16 * i)}", 15)
    doc(f"SBC HL,{rr}", f"ED {hx(0x42 + 16 * i)}", 15)
for ix, p in INDEX:
    for i, rr in enumerate(["BC", "DE", ix, "SP"]):
        doc(f"ADD {ix},{rr}", f"{p} {hx(0x09 + 16 * i)}", 15)

# INC and DEC
for m, b8, b16 in [("INC", 0x04, 0x03), ("DEC", 0x05, 0x0B)]:
    for r in REGS:
        doc(f"{m} {r}", hx(b8 + 8 * code(r)), 4)
    doc(f"{m} (HL)", hx(b8 + 48), 11)
    for ix, p in INDEX:
        doc(f"{m} ({ix}+N)", f"{p} {hx(b8 + 48)} XX", 23)
    for i, rr in enumerate(PAIRS):
        doc(f"{m} {rr}", hx(b16 + 16 * i), 6)
    for ix, p in INDEX:
        doc(f"{m} {ix}", f"{p} {hx(b16 + 32)}", 10)
        row(halves, f"{m} {ix}H", f"{p} {hx(b8 + 32)}", 8)
        row(halves, f"{m} {ix}L", f"{p} {hx(b8 + 40)}", 8)

# rotates and shifts
for m, b in [("RLC", 0x00), ("RRC", 0x08), ("RL", 0x10), ("RR", 0x18),
             ("SLA", 0x20), ("SRA", 0x28), ("SLL", 0x30), ("SRL", 0x38)]:
    dest = sll_rows if m == "SLL" else documented
    for r in REGS:
        row(dest, f"{m} {r}", f"CB {hx(b + code(r))}", 8)
    row(dest, f"{m} (HL)", f"CB {hx(b + 6)}", 15)
    for ix, p in INDEX:
        row(dest, f"{m} ({ix}+N)", f"{p} CB XX {hx(b + 6)}", 23)

# bit operations
for m, b, thl, tix in [("BIT", 0x40, 12, 20), ("RES", 0x80, 15, 23), ("SET", 0xC0, 15, 23)]:
    for bit in range(8):
        for r in REGS:
            doc(f"{m} {bit},{r}", f"CB {hx(b + 8 * bit + code(r))}", 8)
        doc(f"{m} {bit},(HL)", f"CB {hx(b + 8 * bit + 6)}", thl)
        for ix, p in INDEX:
            doc(f"{m} {bit},({ix}+N)", f"{p} CB XX {hx(b + 8 * bit + 6)}", tix)

# LD
for d in REGS:
    for s in REGS:
        doc(f"LD {d},{s}", hx(0x40 + 8 * code(d) + code(s)), 4)
    doc(f"LD {d},N", f"{hx(0x06 + 8 * code(d))} XX", 7)
    doc(f"LD {d},(HL)", hx(0x46 + 8 * code(d)), 7)
    doc(f"LD (HL),{d}", hx(0x70 + code(d)), 7)
    for ix, p in INDEX:
        doc(f"LD {d},({ix}+N)", f"{p} {hx(0x46 + 8 * code(d))} XX", 19)
        doc(f"LD ({ix}+N),{d}", f"{p} {hx(0x70 + code(d))} XX", 19)
doc("LD (BC),A", "02", 7)
doc("LD (DE),A", "12", 7)
doc("LD A,(BC)", "0A", 7)
doc("LD A,(DE)", "1A", 7)
doc("LD (HL),N", "36 XX", 10)
for ix, p in INDEX:
    doc(f"LD ({ix}+N),N", f"{p} 36 XX XX", 19)
doc("LD (NN),A", "32 XX XX", 13)
doc("LD A,(NN)", "3A XX XX", 13)
doc("LD (NN),HL", "22 XX XX", 16)
doc("LD HL,(NN)", "2A XX XX", 16)
for rr, st, ld in [("BC", 0x43, 0x4B), ("DE", 0x53, 0x5B), ("SP", 0x73, 0x7B)]:
    doc(f"LD (NN),{rr}", f"ED {hx(st)} XX XX", 20)
    doc(f"LD {rr},(NN)", f"ED {hx(ld)} XX XX", 20)
for ix, p in INDEX:
    doc(f"LD (NN),{ix}", f"{p} 22 XX XX", 20)
    doc(f"LD {ix},(NN)", f"{p} 2A XX XX", 20)
for i, rr in enumerate(PAIRS):
    doc(f"LD {rr},NN", f"{hx(0x01 + 16 * i)} XX XX", 10)
for ix, p in INDEX:
    doc(f"LD {ix},NN", f"{p} 21 XX XX", 14)
doc("LD SP,HL", "F9", 6)
for ix, p in INDEX:
    doc(f"LD SP,{ix}", f"{p} F9", 10)
doc("LD A,I", "ED 57", 9)
doc("LD I,A", "ED 47", 9)
doc("LD A,R", "ED 5F", 9)
doc("LD R,A", "ED 4F", 9)
for ix, p in INDEX:
    hi, lo = ix + "H", ix + "L"
    row(halves, f"LD {hi},N", f"{p} 26 XX", 11)
    row(halves, f"LD {lo},N", f"{p} 2E XX", 11)
    for x in ["A", "B", "C", "D", "E"]:
        row(halves, f"LD {x},{hi}", f"{p} {hx(0x44 + 8 * code(x))}", 8)
        row(halves, f"LD {x},{lo}", f"{p} {hx(0x45 + 8 * code(x))}", 8)
        row(halves, f"LD {hi},{x}", f"{p} {hx(0x60 + code(x))}", 8)
        row(halves, f"LD {lo},{x}", f"{p} {hx(0x68 + code(x))}", 8)
    row(halves, f"LD {hi},{hi}", f"{p} 64", 8)
    row(halves, f"LD {hi},{lo}", f"{p} 65", 8)
    row(halves, f"LD {lo},{hi}", f"{p} 6C", 8)
    row(halves, f"LD {lo},{lo}", f"{p} 6D", 8)

# jumps, calls, returns
doc("JP NN", "C3 XX XX", 10)
doc("CALL NN", "CD XX XX", 17)
doc("RET", "C9", 10)
for i, cc in enumerate(CONDS):
    doc(f"JP {cc},NN", f"{hx(0xC2 + 8 * i)} XX XX", 10)
    doc(f"CALL {cc},NN", f"{hx(0xC4 + 8 * i)} XX XX", 17)
    doc(f"RET {cc}", hx(0xC0 + 8 * i), 11)
doc("JP (HL)", "E9", 4)
for ix, p in INDEX:
    doc(f"JP ({ix})", f"{p} E9", 8)
doc("JR N", "18 XX", 12)
for i, cc in enumerate(["NZ", "Z", "NC", "C"]):
    doc(f"JR {cc},N", f"{hx(0x20 + 8 * i)} XX", 12)
doc("DJNZ N", "10 XX", 13)
doc("RETI", "ED 4D", 14)
doc("RETN", "ED 45", 14)
for v in range(0, 64, 8):
    doc(f"RST {v:X}H", hx(0xC7 + v), 11)

# stack and exchange
for i, rr in enumerate(["BC", "DE", "HL", "AF"]):
    doc(f"PUSH {rr}", hx(0xC5 + 16 * i), 11)
    doc(f"POP {rr}", hx(0xC1 + 16 * i), 10)
for ix, p in INDEX:
    doc(f"PUSH {ix}", f"{p} E5", 15)
    doc(f"POP {ix}", f"{p} E1", 14)
doc("EX AF,AF'", "08", 4)
doc("EX DE,HL", "EB", 4)
doc("EX (SP),HL", "E3", 19)
for ix, p in INDEX:
    doc(f"EX (SP),{ix}", f"{p} E3", 23)

# ports and interrupt modes
for r in REGS:
    doc(f"IN {r},(C)", f"ED {hx(0x40 + 8 * code(r))}", 12)
    doc(f"OUT (C),{r}", f"ED {hx(0x41 + 8 * code(r))}", 12)
doc("IN A,(N)", "DB XX", 11)
doc("OUT (N),A", "D3 XX", 11)
for mode, op in [(0, 0x46), (1, 0x56), (2, 0x5E)]:
    doc(f"IM {mode}", f"ED {hx(op)}", 8)

# no operand
for m, op in [("NOP", 0x00), ("HALT", 0x76), ("DI", 0xF3), ("EI", 0xFB), ("EXX", 0xD9),
              ("DAA", 0x27), ("CPL", 0x2F), ("SCF", 0x37), ("CCF", 0x3F), ("RLCA", 0x07),
              ("RRCA", 0x0F), ("RLA", 0x17), ("RRA", 0x1F)]:
    doc(m, hx(op), 4)
doc("NEG", "ED 44", 8)
doc("RLD", "ED 6F", 18)
doc("RRD", "ED 67", 18)
for m, op in [("LDI", 0xA0), ("CPI", 0xA1), ("INI", 0xA2), ("OUTI", 0xA3),
              ("LDD", 0xA8), ("CPD", 0xA9), ("IND", 0xAA), ("OUTD", 0xAB)]:
    doc(m, f"ED {hx(op)}", 16)
for m, op in [("LDIR", 0xB0), ("CPIR", 0xB1), ("INIR", 0xB2), ("OTIR", 0xB3),
              ("LDDR", 0xB8), ("CPDR", 0xB9), ("INDR", 0xBA), ("OTDR", 0xBB)]:
    doc(m, f"ED {hx(op)}", 21)

for shape, pattern, t in [
        ("LDIX", "ED A4", 16), ("LDWS", "ED A5", 14), ("LDIRX", "ED B4", 21),
        ("LDDX", "ED AC", 16), ("LDDRX", "ED BC", 21), ("LDPIRX", "ED B7", 21),
        ("OUTINB", "ED 90", 16), ("MUL D,E", "ED 30", 8), ("ADD HL,A", "ED 31", 8),
        ("ADD DE,A", "ED 32", 8), ("ADD BC,A", "ED 33", 8), ("ADD HL,NN", "ED 34 XX XX", 16),
        ("ADD DE,NN", "ED 35 XX XX", 16), ("ADD BC,NN", "ED 36 XX XX", 16),
        ("SWAPNIB", "ED 23", 8), ("MIRROR", "ED 24", 8), ("PUSH NN", "ED 8A XX XX", 23),
        ("NEXTREG N,N", "ED 91 XX XX", 20), ("NEXTREG N,A", "ED 92 XX", 17),
        ("PIXELDN", "ED 93", 8), ("PIXELAD", "ED 94", 8), ("SETAE", "ED 95", 8),
        ("TEST N", "ED 27 XX", 11), ("BSLA DE,B", "ED 28", 8), ("BSRA DE,B", "ED 29", 8),
        ("BSRL DE,B", "ED 2A", 8), ("BSRF DE,B", "ED 2B", 8), ("BRLC DE,B", "ED 2C", 8),
        ("JP (C)", "ED 98", 13)]:
    row(z80n, shape, pattern, t)


def by_mnemonic(rows):
    # Mnemonics in alphabetical order; within one, shapes in byte order.
    return sorted(rows, key=lambda r: (r[0].split(" ")[0], r[0]))


def main():
    rows = by_mnemonic(documented) + by_mnemonic(sll_rows) + by_mnemonic(halves) + z80n
    shapes = [r[0] for r in rows]
    assert len(shapes) == len(set(shapes)), "duplicate shape"
    print("// Generated by gen_z80_table.py; edit the generator, not this file.")
    print(f"// {len(rows)} rows: {len(rows) - len(z80n)} Z80, {len(z80n)} Z80N.")
    for shape, pattern, t, size in rows:
        print(f'{{"{shape}", "{pattern}", {t}, {size}}},')


if __name__ == "__main__":
    main()

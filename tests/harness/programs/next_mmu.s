; Pages memory through NEXTREG, through ports $243B/$253B and through $7FFD,
; leaving a marker in each page it maps and the values it reads back at $8100.
start:
    di
    nextreg 0x52,0x20       ; page $20 at $4000
    ld a,0xa1
    ld (0x4000),a
    ld a,0x0e
    nextreg 0x57,a          ; bank 7's upper half at $E000
    ld a,0xa2
    ld (0xe000),a
    ld bc,0x243b
    ld a,0x56
    out (c),a               ; select MMU6
    ld bc,0x253b
    ld a,0x30
    out (c),a               ; page $30 at $C000
    ld a,0xa3
    ld (0xc000),a
    in a,(c)                ; MMU6 read back
    ld (0x8100),a
    nextreg 0x52,0x0a       ; bank 5 back at $4000
    nextreg 0x50,0x04       ; bank 2's low half at $0000
    ld a,(0x0000)           ; this program's first byte
    ld (0x8101),a
    ld a,0xa4
    ld (0x1f00),a           ; lands at $9F00
    nextreg 0x50,0xff       ; the ROM again
    ld a,0x55
    ld (0x0000),a           ; lost: ROM
    nextreg 0x55,0xe0       ; no RAM at $A000
    ld a,(0xa000)
    ld (0x8102),a
    ld a,0xa5
    ld (0xa000),a           ; lost: no RAM
    nextreg 0x55,0x05
    ld bc,0x7ffd
    ld a,0x03
    out (c),a               ; bank 3 at $C000
    ld a,0xa6
    ld (0xc000),a
    ld bc,0x243b
    in a,(c)                ; the selection: still MMU6
    ld (0x8103),a
    ld bc,0x7ffd
    ld a,0x2c               ; bank 4 and screen bank 7, then locked
    out (c),a
    ld a,0x01
    out (c),a               ; ignored: locked
    ld a,0xa7
    ld (0xc000),a
    halt

; Writes a marker into RAM banks 1, 3 and 4 through port $7FFD, pages bank 3 back
; in and copies what $C000 holds to $8100; then shows screen bank 7 and halts.
start:
    di
    ld bc,0x7ffd
    ld a,1
    out (c),a
    ld a,0x11
    ld (0xc000),a
    ld a,3
    out (c),a
    ld a,0x33
    ld (0xc000),a
    ld a,4
    out (c),a
    ld a,0x44
    ld (0xc000),a
    ld a,3
    out (c),a
    ld a,(0xc000)
    ld (0x8100),a
    ld a,0x0b           ; bank 3 paged, screen from bank 7
    out (c),a
    ld a,2              ; border red
    out (0xfe),a
    halt

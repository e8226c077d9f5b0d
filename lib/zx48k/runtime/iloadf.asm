; A, E, D, C, B = the 5-byte float stored at the address in HL.
.core.__ILOADF:
.core.__LOADF:
    ld a, (hl)
    inc hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    ld c, (hl)
    inc hl
    ld b, (hl)
    ret

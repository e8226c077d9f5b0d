; DE:HL = -DE:HL (two's complement, 32 bits). Uses A.
.core.__NEG32:
    ld a, l
    cpl
    ld l, a
    ld a, h
    cpl
    ld h, a
    ld a, e
    cpl
    ld e, a
    ld a, d
    cpl
    ld d, a
    inc l
    ret nz
    inc h
    ret nz
    inc de
    ret

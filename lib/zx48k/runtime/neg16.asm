; HL = -HL (two's complement, 16 bits). Uses A.
.core.__NEGHL:
    ld a, l
    cpl
    ld l, a
    ld a, h
    cpl
    ld h, a
    inc hl
    ret

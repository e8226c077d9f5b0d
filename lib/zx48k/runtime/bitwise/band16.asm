; HL = HL AND DE, bit by bit. Uses A.
.core.__BAND16:
    ld a, h
    and d
    ld h, a
    ld a, l
    and e
    ld l, a
    ret

; HL = NOT HL. Uses A.
.core.__BNOT16:
    ld a, h
    cpl
    ld h, a
    ld a, l
    cpl
    ld l, a
    ret

; DE:HL = NOT DE:HL. Uses A.
.core.__BNOT32:
    ld a, h
    cpl
    ld h, a
    ld a, l
    cpl
    ld l, a
    ld a, d
    cpl
    ld d, a
    ld a, e
    cpl
    ld e, a
    ret

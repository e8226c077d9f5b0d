; HL = HL OR DE, bit by bit. Uses A.
.core.__BOR16:
    ld a, h
    or d
    ld h, a
    ld a, l
    or e
    ld l, a
    ret

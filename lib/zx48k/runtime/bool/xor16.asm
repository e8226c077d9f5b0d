; A = 255 when exactly one of HL and DE is non-zero, else 0. Uses C.
.core.__XOR16:
    ld a, h
    or l
    add a, 255
    sbc a, a
    ld c, a
    ld a, d
    or e
    add a, 255
    sbc a, a
    xor c
    ret

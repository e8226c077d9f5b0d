; A = 255 when exactly one of A and H is non-zero, else 0. Uses C.
.core.__XOR8:
    add a, 255
    sbc a, a
    ld c, a
    ld a, h
    add a, 255
    sbc a, a
    xor c
    ret

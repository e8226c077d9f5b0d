; HL = HL XOR DE, bit by bit. Uses A.
.core.__BXOR16:
    ld a, h
    xor d
    ld h, a
    ld a, l
    xor e
    ld l, a
    ret

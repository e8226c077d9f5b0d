; A = 255 when A <= H (signed), else 0.
.core.__LEI8:
    xor 80h
    ld l, a
    ld a, h
    xor 80h
    sub l
    ccf
    sbc a, a
    ret

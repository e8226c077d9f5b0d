; A = 255 when A < H (signed), else 0.
.core.__LTI8:
    xor 80h
    ld l, a
    ld a, h
    xor 80h
    ld h, a
    ld a, l
    sub h
    sbc a, a
    ret

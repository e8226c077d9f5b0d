; A = 255 when HL <= DE (signed), else 0.
.core.__LEI16:
    ld a, h
    xor 80h
    ld h, a
    ld a, d
    xor 80h
    ld d, a
    ex de, hl
    or a
    sbc hl, de
    ccf
    sbc a, a
    ret

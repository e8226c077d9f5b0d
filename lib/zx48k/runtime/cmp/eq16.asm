; A = 255 when HL = DE, else 0.
.core.__EQ16:
    or a
    sbc hl, de
    ld a, h
    or l
    sub 1
    sbc a, a
    ret

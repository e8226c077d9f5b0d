; A = 255 when DE:HL is 0, else 0.
.core.__NOT32:
    ld a, d
    or e
    or h
    or l
    sub 1
    sbc a, a
    ret

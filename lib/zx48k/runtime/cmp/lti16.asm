; A = 255 when HL < DE (signed), else 0. Flipping both sign bits turns the
; signed order into the unsigned one.
.core.__LTI16:
    ld a, h
    xor 80h
    ld h, a
    ld a, d
    xor 80h
    ld d, a
    or a
    sbc hl, de
    sbc a, a
    ret

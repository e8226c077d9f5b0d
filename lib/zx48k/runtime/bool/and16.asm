; A = 255 when both HL and DE are non-zero, else 0.
.core.__AND16:
    ld a, h
    or l
    ret z
    ld a, d
    or e
    ret z
    ld a, 255
    ret

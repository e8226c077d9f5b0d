; SGN of the signed 16-bit HL: A = 1, 0 or 0FFh (-1). Destroys F.
.core.__SGNI16:
    ld a, h
    or a
    jp m, .core.__SGNI16_NEG
    or l
    ret z
    ld a, 1
    ret
.core.__SGNI16_NEG:
    ld a, 0FFh
    ret

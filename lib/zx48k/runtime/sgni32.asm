; SGN of the signed 32-bit DE:HL: A = 1, 0 or 0FFh (-1). Destroys F.
.core.__SGNI32:
    ld a, d
    or a
    jp m, .core.__SGNI32_NEG
    or e
    or h
    or l
    ret z
    ld a, 1
    ret
.core.__SGNI32_NEG:
    ld a, 0FFh
    ret

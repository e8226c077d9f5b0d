; SGN of the unsigned 32-bit DE:HL: A = 1 or 0. Destroys F.
.core.__SGNU32:
    ld a, d
    or e
    or h
    or l
    ret z
    ld a, 1
    ret

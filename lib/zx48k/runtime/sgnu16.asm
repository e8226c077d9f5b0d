; SGN of the unsigned 16-bit HL: A = 1 or 0. Destroys F.
.core.__SGNU16:
    ld a, h
    or l
    ret z
    ld a, 1
    ret

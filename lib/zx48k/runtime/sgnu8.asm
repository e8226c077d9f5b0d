; SGN of the unsigned byte in A: A = 1 or 0. Destroys F.
.core.__SGNU8:
    or a
    ret z
    ld a, 1
    ret

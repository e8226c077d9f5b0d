; SGN of the float in A, E, D, C, B: A = 1, 0 or 0FFh (-1). Destroys F.
.core.__SGNF:
    or a
    ret z
    ld a, e
    rla
    sbc a, a
    or 1
    ret

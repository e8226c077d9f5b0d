; SGN of the signed byte in A: A = 1, 0 or 0FFh (-1). Destroys F.
.core.__SGNI8:
    or a
    ret z
    rla
    sbc a, a
    or 1
    ret

; A = 255 when the float in A, E, D, C, B is 0 (exponent byte 0), else 0.
.core.__NOTF:
    sub 1
    sbc a, a
    ret

; The float in A, E, D, C, B negated: the sign bit of E flipped; 0 stays 0.
; Uses H.
.core.__NEGF:
    or a
    ret z
    ld h, a
    ld a, e
    xor 80h
    ld e, a
    ld a, h
    ret

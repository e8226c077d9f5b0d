; A = 255 when exactly one of the float in A, E, D, C, B and the float on the
; stack below the return address (removed) is non-zero, else 0. Uses BC, DE, HL.
.core.__XORF:
    pop hl
    add a, 255
    sbc a, a
    ld b, a
    pop af
    pop de
    pop de
    push hl
    add a, 255
    sbc a, a
    xor b
    ret

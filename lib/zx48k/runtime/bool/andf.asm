; A = 255 when both the float in A, E, D, C, B and the float on the stack below
; the return address (removed) are non-zero, else 0. Uses BC, DE, HL.
.core.__ANDF:
    pop hl
    ld b, a
    pop af
    pop de
    pop de
    push hl
    or a
    ret z
    ld a, b
    or a
    ret z
    ld a, 255
    ret

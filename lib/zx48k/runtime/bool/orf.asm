; A = 255 when the float in A, E, D, C, B or the float on the stack below the
; return address (removed) is non-zero, else 0. Uses BC, DE, HL.
.core.__ORF:
    pop hl
    ld b, a
    pop af
    pop de
    pop de
    push hl
    or b
    ret z
    ld a, 255
    ret

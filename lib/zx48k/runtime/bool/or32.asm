; A = 255 when DE:HL or the 32-bit value on the stack below the return address
; (removed) is non-zero, else 0. Uses BC, DE, HL.
.core.__OR32:
    ld a, d
    or e
    or h
    or l
    pop bc
    pop hl
    pop de
    push bc
    or h
    or l
    or d
    or e
    ret z
    ld a, 255
    ret

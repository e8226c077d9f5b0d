; A = 255 when both DE:HL and the 32-bit value on the stack below the return
; address (removed) are non-zero, else 0. Uses BC, DE, HL.
.core.__AND32:
    ld a, d
    or e
    or h
    or l
    pop bc
    pop hl
    pop de
    push bc
    ret z
    ld a, h
    or l
    or d
    or e
    ret z
    ld a, 255
    ret

; A = 255 when exactly one of DE:HL and the 32-bit value on the stack below the
; return address (removed) is non-zero, else 0. Uses BC, DE, HL.
.core.__XOR32:
    ld a, d
    or e
    or h
    or l
    add a, 255
    sbc a, a
    pop bc
    pop hl
    pop de
    push bc
    ld c, a
    ld a, d
    or e
    or h
    or l
    add a, 255
    sbc a, a
    xor c
    ret

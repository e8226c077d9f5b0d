; A = 255 when the 32-bit value on the stack below the return address
; (removed) equals DE:HL, else 0. Uses the alternate BC.
.core.__EQ32:
    exx
    pop bc
    exx
    pop bc
    or a
    sbc hl, bc
    ex de, hl
    pop bc
    or a
    sbc hl, bc
    ld a, h
    or l
    or d
    or e
    sub 1
    sbc a, a
    exx
    push bc
    exx
    ret

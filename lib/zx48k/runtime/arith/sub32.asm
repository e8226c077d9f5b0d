; DE:HL = left - right, left on the stack below the return address (removed),
; right in DE:HL. Carry set when left < right (unsigned). Uses the alternate BC.
.core.__SUB32:
    exx
    pop bc
    exx
    ld b, h
    ld c, l
    pop hl
    or a
    sbc hl, bc
    ld b, d
    ld c, e
    ex de, hl
    pop hl
    sbc hl, bc
    ex de, hl
    exx
    push bc
    exx
    ret

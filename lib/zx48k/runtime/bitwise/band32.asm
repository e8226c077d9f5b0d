; DE:HL = DE:HL AND the 32-bit value on the stack below the return address
; (removed), bit by bit. Uses A, BC and the alternate BC.
.core.__BAND32:
    exx
    pop bc
    exx
    pop bc
    ld a, l
    and c
    ld l, a
    ld a, h
    and b
    ld h, a
    pop bc
    ld a, e
    and c
    ld e, a
    ld a, d
    and b
    ld d, a
    exx
    push bc
    exx
    ret

; DE:HL = DE:HL OR the 32-bit value on the stack below the return address
; (removed), bit by bit. Uses A, BC and the alternate BC.
.core.__BOR32:
    exx
    pop bc
    exx
    pop bc
    ld a, l
    or c
    ld l, a
    ld a, h
    or b
    ld h, a
    pop bc
    ld a, e
    or c
    ld e, a
    ld a, d
    or b
    ld d, a
    exx
    push bc
    exx
    ret

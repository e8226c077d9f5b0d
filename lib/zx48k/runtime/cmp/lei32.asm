; A = 255 when left <= right (signed), left on the stack below the return
; address (removed), right in DE:HL; else 0. Uses the alternate BC.
.core.__LEI32:
    exx
    pop bc
    exx
    ld a, d
    xor 80h
    ld d, a
    pop bc
    or a
    sbc hl, bc
    pop bc
    push af
    ld a, b
    xor 80h
    ld b, a
    pop af
    ex de, hl
    sbc hl, bc
    ccf
    sbc a, a
    exx
    push bc
    exx
    ret

; A = 255 when left < right (signed), left on the stack below the return
; address (removed), right in DE:HL; else 0. Uses the alternate BC.
.core.__LTI32:
    exx
    pop bc
    exx
    ld a, d
    xor 80h
    ld d, a
    ld b, h
    ld c, l
    pop hl
    or a
    sbc hl, bc
    pop hl
    push af
    ld a, h
    xor 80h
    ld h, a
    pop af
    sbc hl, de
    sbc a, a
    exx
    push bc
    exx
    ret

; .core.__PISTORE16: stores HL into the 16-bit variable whose address is held
; in the frame slot at IX + BC (a parameter passed by reference).
; Destroys AF, DE, HL; keeps BC, IX, IY and the alternate registers.
.core.__PISTORE16:
    ex de, hl
    push ix
    pop hl
    add hl, bc
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    ld (hl), e
    inc hl
    ld (hl), d
    ret

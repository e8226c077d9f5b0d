; .core.__STORE32: stores DE:BC (DE the high word) at the address in HL.
; .core.__ISTORE32: the same at the address stored in the word at HL.
; Both destroy HL (AF too for the indirect form); keep BC, DE, IX, IY and the
; alternate registers.
.core.__ISTORE32:
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
.core.__STORE32:
    ld (hl), c
    inc hl
    ld (hl), b
    inc hl
    ld (hl), e
    inc hl
    ld (hl), d
    ret

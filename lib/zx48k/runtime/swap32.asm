; Exchanges DE:HL with the 32-bit value on the stack below the return address
; (low word on top). Keeps A; uses the alternate BC.
.core.__SWAP32:
    exx
    pop bc
    exx
    ex (sp), hl
    inc sp
    inc sp
    ex de, hl
    ex (sp), hl
    ex de, hl
    dec sp
    dec sp
    exx
    push bc
    exx
    ret

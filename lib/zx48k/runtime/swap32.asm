; Exchanges DE:HL with the 32-bit value on the stack below the return address
; (low word on top). Keeps A and BC; uses the alternate BC and DE.
; The stack pointer never moves above a word that is still wanted: an
; interrupt pushes its return address just below SP at any moment.
.core.__SWAP32:
    exx
    pop bc                        ; the return address
    exx
    ex (sp), hl                   ; HL = the low word; the caller's low word on top
    exx
    pop de                        ; the caller's low word, held while the high word is reached
    exx
    ex de, hl                     ; HL = the caller's high word, DE = the low word
    ex (sp), hl                   ; HL = the high word; the caller's high word on top
    ex de, hl                     ; DE:HL = the value from the stack
    exx
    push de
    push bc
    exx
    ret

; DE:HL = the 32-bit value stored at the address in HL (low word first).
; Keeps A, BC.
.core.__ILOAD32:
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    push de
    ld e, (hl)
    inc hl
    ld d, (hl)
    pop hl
    ret

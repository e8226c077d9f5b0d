; DE = the word stored at the address in DE. Keeps A and HL.
.core.__LOAD_DE_DE:
    push hl
    ex de, hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    pop hl
    ret

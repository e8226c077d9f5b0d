; Pushes the 5-byte float whose last byte is at HL, in the layout that
; "push bc", "push de", "push af" give. Keeps A, BC and DE; uses the alternate set.
.core.__FP_PUSH_REV:
    push hl
    exx
    pop hl
    pop de
    ld b, (hl)
    dec hl
    ld c, (hl)
    dec hl
    push bc
    ld b, (hl)
    dec hl
    ld c, (hl)
    dec hl
    push bc
    ld b, (hl)
    push bc
    push de
    exx
    ret

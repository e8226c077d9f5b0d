; HL = the length of the string at HL (its first word); 0 for no string.
.core.__STRLEN:
    ld a, h
    or l
    ret z
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    ret

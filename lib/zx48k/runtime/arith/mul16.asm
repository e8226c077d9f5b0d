; HL = HL * DE, the low 16 bits. Keeps DE.
.core.__MUL16_FAST:
    ld b, 16
    ld a, h
    ld c, l
    ld hl, 0
.core.__MUL16_LOOP:
    add hl, hl
    rl c
    rla
    jr nc, .core.__MUL16_NEXT
    add hl, de
.core.__MUL16_NEXT:
    djnz .core.__MUL16_LOOP
    ret

; HL = HL * DE, the low 16 bits. Keeps DE; uses A and BC.
; When one factor is below 256 it is the multiplier, taken from its lowest bit
; up and done as soon as no set bit is left (a factor of 1 costs one step);
; otherwise all sixteen bits of HL are taken from the top.
.core.__MUL16_FAST:
    ld a, h
    or a
    jr z, .core.__MUL16_BY_L
    ld a, d
    or a
    jr nz, .core.__MUL16_FULL
    ld b, h
    ld c, l
    ld a, e
    jr .core.__MUL16_BYTE
.core.__MUL16_BY_L:
    ld a, l
    ld b, d
    ld c, e
.core.__MUL16_BYTE:
    ld hl, 0
    or a
    ret z
.core.__MUL16_BYTE_LOOP:
    srl a
    jr nc, .core.__MUL16_BYTE_SKIP
    add hl, bc
.core.__MUL16_BYTE_SKIP:
    ret z
    sla c
    rl b
    jr .core.__MUL16_BYTE_LOOP
.core.__MUL16_FULL:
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

; DE:HL = left * right, the low 32 bits; left on the stack below the return
; address (removed), right in DE:HL. Uses A, BC and the alternate registers.
.core.__MUL32:
    pop bc
    exx
    pop bc
    pop de
    ld hl, 0
    exx
    push bc
    ld bc, 0
    ld a, 32
; While the product is still 0, a top byte of 0 in the right operand moves
; out whole (a right operand of 0 leaves nothing to add).
.core.__MUL32_SKIP:
    inc d
    dec d
    jr nz, .core.__MUL32_LOOP
    ld d, e
    ld e, h
    ld h, l
    ld l, 0
    sub 8
    jr nz, .core.__MUL32_SKIP
    jr .core.__MUL32_END
; The product builds in BC:HL' from the top bit of the right operand down.
.core.__MUL32_LOOP:
    exx
    add hl, hl
    exx
    rl c
    rl b
    add hl, hl
    rl e
    rl d
    jr nc, .core.__MUL32_NEXT
    exx
    add hl, bc
    push de
    exx
    ex (sp), hl
    adc hl, bc
    ld b, h
    ld c, l
    pop hl
.core.__MUL32_NEXT:
    dec a
    jr nz, .core.__MUL32_LOOP
.core.__MUL32_END:
    exx
    push hl
    exx
    pop hl
    ld d, b
    ld e, c
    ret

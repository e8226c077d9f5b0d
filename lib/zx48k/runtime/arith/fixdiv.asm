; Shared by the 16.16 division and modulo: unsigned long division of DE:HL by
; the 32-bit divisor at IX - 4 .. IX - 1 (low byte first, not zero).
; .core.__FIXDIV_INT runs the 32 steps of the integer division: DE:HL = the
; quotient, DE':HL' = the remainder. .core.__FIXDIV_FRAC then runs 16 more
; steps bringing in zero bits: DE:HL = the quotient of (dividend * 65536),
; modulo 2^32. Uses A, B, the alternate registers. About 250 T-states a step.
.core.__FIXDIV_INT:
    exx
    ld hl, 0
    ld d, h
    ld e, l
    exx
    ld b, 32
.core.__FIXDIV_INT_LOOP:
    add hl, hl
    rl e
    rl d
    call .core.__FIXDIV_STEP
    djnz .core.__FIXDIV_INT_LOOP
    ret

.core.__FIXDIV_FRAC:
    ld b, 16
.core.__FIXDIV_FRAC_LOOP:
    add hl, hl
    rl e
    rl d
    or a
    call .core.__FIXDIV_STEP
    djnz .core.__FIXDIV_FRAC_LOOP
    ret

; The remainder takes the carry as its new low bit; when it then holds the
; divisor, the divisor is taken off and the quotient's low bit (L) set.
.core.__FIXDIV_STEP:
    exx
    adc hl, hl
    ex de, hl
    adc hl, hl
    ex de, hl
    sbc a, a
    ld c, a                     ; 0FFh when the remainder passed 2^32
    ld a, l
    sub (ix-4)
    ld l, a
    ld a, h
    sbc a, (ix-3)
    ld h, a
    ld a, e
    sbc a, (ix-2)
    ld e, a
    ld a, d
    sbc a, (ix-1)
    ld d, a
    jr nc, .core.__FIXDIV_TAKEN
    inc c
    jr z, .core.__FIXDIV_TAKEN
    ld a, l
    add a, (ix-4)
    ld l, a
    ld a, h
    adc a, (ix-3)
    ld h, a
    ld a, e
    adc a, (ix-2)
    ld e, a
    ld a, d
    adc a, (ix-1)
    ld d, a
    exx
    ret
.core.__FIXDIV_TAKEN:
    exx
    inc l
    ret

; 16-bit division and modulo: dividend in HL, divisor in DE, result in HL.
; Signed quotients truncate toward zero and a signed remainder takes the sign
; of the dividend. A divisor of 0 gives the quotient 0 and leaves the dividend
; as the remainder. Uses A, BC, DE.
.core.__MODU16:
    call .core.__DIVU16_CORE
    ex de, hl
    ret

.core.__DIVI16:
    ld a, h
    xor d
    push af
    call .core.__DIV16_ABS
    call .core.__DIVU16_CORE
    pop af
    or a
    ret p
    jp .core.__DIV16_NEGHL

.core.__MODI16:
    ld a, h
    push af
    call .core.__DIV16_ABS
    call .core.__DIVU16_CORE
    ex de, hl
    pop af
    or a
    ret p
    jp .core.__DIV16_NEGHL

; HL = HL / DE, DE = HL mod DE, unsigned. Quotients of 0 and 1 are found by
; one or two subtractions; a dividend below 256 takes eight steps on single
; registers; the rest the full sixteen.
.core.__DIVU16:
.core.__DIVU16_CORE:
    ld a, d
    or e
    jr z, .core.__DIVU16_BY_ZERO
    or a
    sbc hl, de
    jr c, .core.__DIVU16_Q0
    sbc hl, de
    jr c, .core.__DIVU16_Q1
    add hl, de
    add hl, de
    ld a, h
    or a
    jr nz, .core.__DIVU16_GO
; A dividend below 256 with a quotient of 2 or more: the divisor is below 128,
; so the doubled remainder never leaves A.
    ld c, l
    ld b, 8
.core.__DIVU16_LOOP8:
    sla c
    rla
    cp e
    jr c, .core.__DIVU16_NEXT8
    sub e
    inc c
.core.__DIVU16_NEXT8:
    djnz .core.__DIVU16_LOOP8
    ld e, a
    ld l, c
    ret
.core.__DIVU16_Q1:
    add hl, de
    ex de, hl
    ld hl, 1
    ret
.core.__DIVU16_Q0:
    add hl, de
.core.__DIVU16_BY_ZERO:
    ex de, hl
    ld hl, 0
    ret
.core.__DIVU16_GO:
    ld b, h
    ld c, l
    ld hl, 0
    ld a, 16
.core.__DIVU16_LOOP:
    sla c
    rl b
    adc hl, hl
    jr c, .core.__DIVU16_SUB
    or a
    sbc hl, de
    jr nc, .core.__DIVU16_SET
    add hl, de
    jr .core.__DIVU16_NEXT
; A remainder of 17 bits is certainly no smaller than the divisor.
.core.__DIVU16_SUB:
    or a
    sbc hl, de
.core.__DIVU16_SET:
    inc c
.core.__DIVU16_NEXT:
    dec a
    jr nz, .core.__DIVU16_LOOP
    ex de, hl
    ld h, b
    ld l, c
    ret

; HL = |HL|, DE = |DE|.
.core.__DIV16_ABS:
    bit 7, h
    call nz, .core.__DIV16_NEGHL
    bit 7, d
    ret z
    ld a, e
    cpl
    ld e, a
    ld a, d
    cpl
    ld d, a
    inc de
    ret

.core.__DIV16_NEGHL:
    ld a, l
    cpl
    ld l, a
    ld a, h
    cpl
    ld h, a
    inc hl
    ret

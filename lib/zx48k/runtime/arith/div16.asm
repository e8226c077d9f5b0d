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
; one or two subtractions. A divisor below 256 keeps its remainder in A and
; takes eight unrolled steps per dividend byte that can add to the quotient;
; a larger one gives a quotient below 256 and so eight steps in all.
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
    ld a, d
    or a
    jr nz, .core.__DIVU16_WIDE
    ld a, h
    cp e
    jr nc, .core.__DIVU16_TWO_BYTES
; The high byte is below the divisor: it is the remainder so far.
    ld c, l
    call .core.__DIVU16_BYTE
    ld e, a
    ld h, 0
    ld l, c
    ret
.core.__DIVU16_TWO_BYTES:
    ld b, l
    ld c, h
    xor a
    call .core.__DIVU16_BYTE
    ld h, c
    ld c, b
    call .core.__DIVU16_BYTE
    ld l, c
    ld e, a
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
; A divisor of 256 or more: the high byte is below it, so the remainder starts
; as that byte and only the eight bits of the low byte are left.
.core.__DIVU16_WIDE:
    ld c, l
    ld l, h
    ld h, 0
    ld b, 8
.core.__DIVU16_LOOP:
    sla c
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
    djnz .core.__DIVU16_LOOP
    ex de, hl
    ld h, 0
    ld l, c
    ret

; C = (A * 256 + C) / E, A = its remainder, for A below E: the doubled
; remainder may pass 255, and then it is certainly no smaller than E.
.core.__DIVU16_BYTE:
    sla c
    rla
    jr c, .core.__DIVU16_BSUB0
    cp e
    jr c, .core.__DIVU16_BNEXT0
.core.__DIVU16_BSUB0:
    sub e
    inc c
.core.__DIVU16_BNEXT0:
    sla c
    rla
    jr c, .core.__DIVU16_BSUB1
    cp e
    jr c, .core.__DIVU16_BNEXT1
.core.__DIVU16_BSUB1:
    sub e
    inc c
.core.__DIVU16_BNEXT1:
    sla c
    rla
    jr c, .core.__DIVU16_BSUB2
    cp e
    jr c, .core.__DIVU16_BNEXT2
.core.__DIVU16_BSUB2:
    sub e
    inc c
.core.__DIVU16_BNEXT2:
    sla c
    rla
    jr c, .core.__DIVU16_BSUB3
    cp e
    jr c, .core.__DIVU16_BNEXT3
.core.__DIVU16_BSUB3:
    sub e
    inc c
.core.__DIVU16_BNEXT3:
    sla c
    rla
    jr c, .core.__DIVU16_BSUB4
    cp e
    jr c, .core.__DIVU16_BNEXT4
.core.__DIVU16_BSUB4:
    sub e
    inc c
.core.__DIVU16_BNEXT4:
    sla c
    rla
    jr c, .core.__DIVU16_BSUB5
    cp e
    jr c, .core.__DIVU16_BNEXT5
.core.__DIVU16_BSUB5:
    sub e
    inc c
.core.__DIVU16_BNEXT5:
    sla c
    rla
    jr c, .core.__DIVU16_BSUB6
    cp e
    jr c, .core.__DIVU16_BNEXT6
.core.__DIVU16_BSUB6:
    sub e
    inc c
.core.__DIVU16_BNEXT6:
    sla c
    rla
    jr c, .core.__DIVU16_BSUB7
    cp e
    jr c, .core.__DIVU16_BNEXT7
.core.__DIVU16_BSUB7:
    sub e
    inc c
.core.__DIVU16_BNEXT7:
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

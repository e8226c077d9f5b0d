; 8-bit division and modulo: dividend in A, divisor in H, result in A.
; Signed quotients truncate toward zero and a signed remainder takes the sign
; of the dividend. A divisor of 0 gives the quotient 0 and leaves the dividend
; as the remainder. Uses BC, DE, HL.
.core.__MODU8_FAST:
    call .core.__DIVU8_CORE
    ld a, l
    ret

.core.__DIVI8_FAST:
    ld c, a
    xor h
    push af
    ld a, c
    call .core.__DIV8_ABS
    call .core.__DIVU8_CORE
    ld c, a
    pop af
    or a
    ld a, c
    ret p
    neg
    ret

.core.__MODI8_FAST:
    push af
    call .core.__DIV8_ABS
    call .core.__DIVU8_CORE
    pop af
    or a
    ld a, l
    ret p
    neg
    ret

; A = A / H, L = A mod H, unsigned. Quotients of 0 and 1 are found by one or
; two comparisons; the rest take eight unrolled steps, where the divisor is
; below 128 and so the doubled remainder never leaves A.
.core.__DIVU8_FAST:
.core.__DIVU8_CORE:
    ld d, a
    ld e, h
    ld a, h
    or a
    jr z, .core.__DIVU8_SMALL
    ld a, d
    cp e
    jr c, .core.__DIVU8_SMALL
    sub e
    cp e
    jr nc, .core.__DIVU8_GO
    ld l, a
    ld a, 1
    ret
; The quotient is 0: the dividend is the remainder (a divisor of 0 too).
.core.__DIVU8_SMALL:
    ld l, d
    xor a
    ret
.core.__DIVU8_GO:
    xor a
    sla d
    rla
    cp e
    jr c, .core.__DIVU8_STEP0
    sub e
    inc d
.core.__DIVU8_STEP0:
    sla d
    rla
    cp e
    jr c, .core.__DIVU8_STEP1
    sub e
    inc d
.core.__DIVU8_STEP1:
    sla d
    rla
    cp e
    jr c, .core.__DIVU8_STEP2
    sub e
    inc d
.core.__DIVU8_STEP2:
    sla d
    rla
    cp e
    jr c, .core.__DIVU8_STEP3
    sub e
    inc d
.core.__DIVU8_STEP3:
    sla d
    rla
    cp e
    jr c, .core.__DIVU8_STEP4
    sub e
    inc d
.core.__DIVU8_STEP4:
    sla d
    rla
    cp e
    jr c, .core.__DIVU8_STEP5
    sub e
    inc d
.core.__DIVU8_STEP5:
    sla d
    rla
    cp e
    jr c, .core.__DIVU8_STEP6
    sub e
    inc d
.core.__DIVU8_STEP6:
    sla d
    rla
    cp e
    jr c, .core.__DIVU8_STEP7
    sub e
    inc d
.core.__DIVU8_STEP7:
    ld l, a
    ld a, d
    ret

; A = |A|, H = |H|.
.core.__DIV8_ABS:
    or a
    jp p, .core.__DIV8_ABS_H
    neg
.core.__DIV8_ABS_H:
    bit 7, h
    ret z
    ld c, a
    ld a, h
    neg
    ld h, a
    ld a, c
    ret

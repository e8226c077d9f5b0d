; 8-bit division and modulo: dividend in A, divisor in H, result in A.
; Signed quotients truncate toward zero and a signed remainder takes the sign
; of the dividend. A divisor of 0 gives the quotient 0 and leaves the dividend
; as the remainder. Uses BC, DE, HL.
.core.__DIVU8_FAST:
    jp .core.__DIVU8_CORE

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

; A = A / H, L = A mod H, unsigned.
.core.__DIVU8_CORE:
    ld d, a
    ld e, h
    ld a, h
    or a
    jr nz, .core.__DIVU8_GO
    ld l, d
    ret
.core.__DIVU8_GO:
    xor a
    ld b, 8
.core.__DIVU8_LOOP:
    sla d
    rla
    jr c, .core.__DIVU8_SUB
    cp e
    jr c, .core.__DIVU8_NEXT
; A remainder of 9 bits is certainly no smaller than the divisor.
.core.__DIVU8_SUB:
    sub e
    inc d
.core.__DIVU8_NEXT:
    djnz .core.__DIVU8_LOOP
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

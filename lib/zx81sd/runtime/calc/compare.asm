; The calculator's comparisons and logic. <, <=, > and >= are exact, without a
; subtraction; = and <> take x - y as the calculator computes it (the aligned
; operand is rounded, so 2 - 2^-31 = 2), as the Spectrum's do. Every value with
; the exponent byte 0 is zero (so -0 = 0).
;   09h no-l-eql x <= y   0Ah no-gr-eq x >= y   0Bh nos-neql x <> y
;   0Ch no-grtr  x > y    0Dh no-less  x < y    0Eh nos-eql  x = y
;   07h or: x OR y (1 when y is not 0, else x)
;   08h no-&-no: x AND y (0 when y is 0, else x)
;   30h not, 36h less-0, 37h greater-0: 1 or 0 for the last value.
; The two-value forms replace x and y by the result. Cost: about 300-600
; T-states.

.core.__FPC_LE:
    ld a, 3
    jr .core.__FPC_COMPARE_OP
.core.__FPC_GE:
    ld a, 6
    jr .core.__FPC_COMPARE_OP
.core.__FPC_NE:
    ld a, 5
    jr .core.__FPC_COMPARE_OP
.core.__FPC_GT:
    ld a, 4
    jr .core.__FPC_COMPARE_OP
.core.__FPC_LT:
    ld a, 1
    jr .core.__FPC_COMPARE_OP
.core.__FPC_EQ:
    ld a, 2
; A = the outcomes that make the result 1: bit 0 x < y, bit 1 x = y, bit 2 x > y.
.core.__FPC_COMPARE_OP:
    push af
    call .core.__FPC_TOP2
    cp 2
    jr z, .core.__FPC_COMPARE_EQUAL
    cp 5
    jr z, .core.__FPC_COMPARE_EQUAL
    call .core.__FPC_COMPARE
    jr .core.__FPC_COMPARE_OUTCOME
; Copies of x and y stacked, subtracted; A = 0 when the difference is 0, else 1.
.core.__FPC_COMPARE_EQUAL:
    push hl
    ex de, hl
    call .core.__FPC_PUSH_HL
    pop hl
    call .core.__FPC_PUSH_HL
    call .core.__FPC_SUBTRACT
    call .core.__FPC_TOP
    ld a, (hl)
    call .core.__FPC_DROP
    or a
    jr z, .core.__FPC_COMPARE_OUTCOME
    ld a, 1
.core.__FPC_COMPARE_OUTCOME:
    inc a                       ; 0, 1 or 2
    ld b, a
    ld c, 1
    jr z, .core.__FPC_COMPARE_MASK
.core.__FPC_COMPARE_SHIFT:
    sla c
    djnz .core.__FPC_COMPARE_SHIFT
.core.__FPC_COMPARE_MASK:
    pop af
    and c
; Z: the last but one value becomes 0, else 1; the last one is dropped.
.core.__FPC_BOOL2:
    push af
    call .core.__FPC_TOP2
    ex de, hl
    pop af
    call .core.__FPC_BOOL_AT
    jp .core.__FPC_DROP

; The float at HL becomes 0 (Z) or 1 (NZ). Destroys B.
.core.__FPC_BOOL_AT:
    push af
    push hl
    call .core.__FPC_CLEAR5
    pop hl
    pop af
    ret z
    ld (hl), 81h
    ret

; A = 1 when the float at DE is greater than the one at HL, 0 when they are
; equal, 0FFh when it is smaller. Destroys BC, DE, HL.
.core.__FPC_COMPARE:
    call .core.__FPC_SIGN_OF
    ld c, a
    ex de, hl
    call .core.__FPC_SIGN_OF
    ex de, hl
    ld b, a
    sub c
    jr z, .core.__FPC_COMPARE_SAME
    ld a, 1
    ret p
    ld a, 0FFh
    ret
.core.__FPC_COMPARE_SAME:
    ld a, b
    or a
    ret z
    ld a, (de)
    cp (hl)
    jr nz, .core.__FPC_COMPARE_DIFF
    inc hl
    inc de
    ld a, (hl)
    and 7Fh
    ld c, a
    ld a, (de)
    and 7Fh
    cp c
    jr nz, .core.__FPC_COMPARE_DIFF
    ld c, 3
.core.__FPC_COMPARE_BYTE:
    inc hl
    inc de
    ld a, (de)
    cp (hl)
    jr nz, .core.__FPC_COMPARE_DIFF
    dec c
    jr nz, .core.__FPC_COMPARE_BYTE
    xor a
    ret
; Carry: the magnitude at DE is the smaller one; negative numbers turn it round.
.core.__FPC_COMPARE_DIFF:
    sbc a, a
    or 1
    bit 7, b
    ret z
    neg
    ret

; A = the sign of the float at HL: 1, 0 or 0FFh.
.core.__FPC_SIGN_OF:
    ld a, (hl)
    or a
    ret z
    inc hl
    ld a, (hl)
    dec hl
    rla
    sbc a, a
    or 1
    ret

.core.__FPC_OR:
    call .core.__FPC_TOP
    ld a, (hl)
    or a
    jp z, .core.__FPC_DROP
    jp .core.__FPC_BOOL2        ; NZ: 1

.core.__FPC_AND:
    call .core.__FPC_TOP
    ld a, (hl)
    or a
    jp z, .core.__FPC_BOOL2     ; Z: 0
    jp .core.__FPC_DROP

.core.__FPC_NOT:
    call .core.__FPC_TOP
    ld a, (hl)
    or a
    jr .core.__FPC_BOOL_NOT

.core.__FPC_LESS0:
    call .core.__FPC_TOP
    call .core.__FPC_SIGN_OF
    inc a                       ; 0 for a negative value
    jr .core.__FPC_BOOL_NOT

.core.__FPC_GREATER0:
    call .core.__FPC_TOP
    call .core.__FPC_SIGN_OF
    dec a                       ; 0 for a positive value
; The last value becomes 1 when Z, else 0.
.core.__FPC_BOOL_NOT:
    push af
    call .core.__FPC_TOP
    pop af
    jr z, .core.__FPC_BOOL_ONE
    xor a
    jp .core.__FPC_BOOL_AT
.core.__FPC_BOOL_ONE:
    or 1
    jp .core.__FPC_BOOL_AT

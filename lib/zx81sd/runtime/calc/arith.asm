; The calculator's arithmetic: 0Fh addition, 03h subtract, 04h multiply,
; 05h division (the last two values x, y become x op y), and 1Bh negate,
; 2Ah abs, 29h sgn on the last value.
;
; The binary operations work on 48-bit two's-complement numbers in
; .core.__FPC_WA and .core.__FPC_WB (little endian: a guard byte below the
; 32-bit mantissa, a top byte above it) and end in .core.__FPC_NORM, which
; normalises, rounds on the bit below the mantissa, checks the exponent
; (below the range: zero; above it: report 6) and packs the result.
; Addition aligns the smaller operand, already in two's complement, by an
; arithmetic shift right; a difference of exponents above 32 adds nothing.
; Multiplication forms the whole 64-bit product; division forms 41 quotient
; bits. Cost: addition about 1500-5000 T-states, multiplication about 9000,
; division about 12000.

.core.__FPC_SUBTRACT:
    call .core.__FPC_NEGATE
.core.__FPC_ADD:
    call .core.__FPC_TOP2
    ld a, (hl)
    or a
    jp z, .core.__FPC_DROP      ; x + 0 = x
    ld a, (de)
    or a
    jr nz, .core.__FPC_ADD_BOTH
    ld bc, 5
    ldir                        ; 0 + y = y
    jp .core.__FPC_DROP
.core.__FPC_ADD_BOTH:
    push hl
    ex de, hl
    ld de, .core.__FPC_WA
    call .core.__FPC_UNPACK
    ld (.core.__FPC_EA), a
    ld hl, .core.__FPC_WA
    call .core.__FPC_SIGNED
    pop hl
    ld de, .core.__FPC_WB
    call .core.__FPC_UNPACK
    ld (.core.__FPC_EB), a
    ld hl, .core.__FPC_WB
    call .core.__FPC_SIGNED
; WA takes the operand with the larger exponent; A = the difference.
    ld a, (.core.__FPC_EB)
    ld b, a
    ld a, (.core.__FPC_EA)
    sub b
    jr nc, .core.__FPC_ADD_ALIGN
    neg
    push af
    ld a, b
    ld (.core.__FPC_EA), a
    ld hl, .core.__FPC_WA
    ld de, .core.__FPC_WB
    ld b, 6
.core.__FPC_ADD_SWAP:
    ld a, (de)
    ld c, (hl)
    ld (hl), a
    ld a, c
    ld (de), a
    inc hl
    inc de
    djnz .core.__FPC_ADD_SWAP
    pop af
.core.__FPC_ADD_ALIGN:
    or a
    jr z, .core.__FPC_ADD_SUM
    cp 33
    jr c, .core.__FPC_ADD_SHIFT
    ld hl, .core.__FPC_WB
    ld b, 6
.core.__FPC_ADD_CLEAR:
    ld (hl), 0
    inc hl
    djnz .core.__FPC_ADD_CLEAR
    jr .core.__FPC_ADD_SUM
.core.__FPC_ADD_SHIFT:
    ld c, a
.core.__FPC_ADD_SHIFT_BIT:
    ld hl, .core.__FPC_WB + 5
    sra (hl)
    ld b, 4
.core.__FPC_ADD_SHIFT_BYTE:
    dec hl
    rr (hl)
    djnz .core.__FPC_ADD_SHIFT_BYTE
    dec c
    jr nz, .core.__FPC_ADD_SHIFT_BIT
; The last bit shifted out rounds the aligned operand.
    ld hl, .core.__FPC_WB + 1
    call c, .core.__FPC_INC5
.core.__FPC_ADD_SUM:
    ld hl, .core.__FPC_WA
    ld de, .core.__FPC_WB
    ld b, 6
    or a
.core.__FPC_ADD_SUM_BYTE:
    ld a, (de)
    adc a, (hl)
    ld (hl), a
    inc hl
    inc de
    djnz .core.__FPC_ADD_SUM_BYTE
; A sum of 2^32 or more in size (the sign byte neither 00h nor 0FFh, or
; 0FFh over a zero mantissa: -2^32) goes one place to the right, still in two's
; complement, the bit shifted out rounding.
    ld a, (.core.__FPC_EA)
    ld l, a
    ld h, 0
    ld (.core.__FPC_EA), hl
    ld a, (.core.__FPC_WA + 5)
    or a
    jr z, .core.__FPC_ADD_SIGN
    inc a
    jr nz, .core.__FPC_ADD_WIDE
    ld hl, .core.__FPC_WA + 1
    ld a, (hl)
    ld b, 3
.core.__FPC_ADD_TEST:
    inc hl
    or (hl)
    djnz .core.__FPC_ADD_TEST
    jr nz, .core.__FPC_ADD_SIGN
.core.__FPC_ADD_WIDE:
    ld hl, (.core.__FPC_EA)
    inc hl
    ld (.core.__FPC_EA), hl
    ld hl, .core.__FPC_WA + 5
    sra (hl)
    ld b, 4
.core.__FPC_ADD_CARRY:
    dec hl
    rr (hl)
    djnz .core.__FPC_ADD_CARRY
    ld hl, .core.__FPC_WA + 1
    call c, .core.__FPC_INC5
.core.__FPC_ADD_SIGN:
    ld a, (.core.__FPC_WA + 5)
    and 80h
    ld (.core.__FPC_SIGN), a
    ld hl, .core.__FPC_WA
    call nz, .core.__FPC_NEG6
    jp .core.__FPC_NORM

; The 40-bit number at HL increased by 1. Destroys HL, F.
.core.__FPC_INC5:
    inc (hl)
    ret nz
    inc hl
    inc (hl)
    ret nz
    inc hl
    inc (hl)
    ret nz
    inc hl
    inc (hl)
    ret nz
    inc hl
    inc (hl)
    ret

; The mantissa at HL (48 bits) negated when the sign in C (bit 7) is set.
.core.__FPC_SIGNED:
    bit 7, c
    ret z
; The 48-bit number at HL negated. Destroys A, B, HL.
.core.__FPC_NEG6:
    ld b, 6
    or a
.core.__FPC_NEG6_BYTE:
    ld a, 0
    sbc a, (hl)
    ld (hl), a
    inc hl
    djnz .core.__FPC_NEG6_BYTE
    ret

; The float at HL into the 48-bit number at DE (guard 0, the mantissa with
; its first bit, top 0). Out: A = the exponent, C = byte 1 (the sign in
; bit 7). Destroys B, DE, HL.
.core.__FPC_UNPACK:
    ld b, (hl)
    inc hl
    ld c, (hl)
    inc hl
    inc hl
    inc hl
    xor a
    ld (de), a
    inc de
    ld a, (hl)
    ld (de), a
    inc de
    dec hl
    ld a, (hl)
    ld (de), a
    inc de
    dec hl
    ld a, (hl)
    ld (de), a
    inc de
    ld a, c
    or 80h
    ld (de), a
    inc de
    xor a
    ld (de), a
    ld a, b
    ret

.core.__FPC_MULTIPLY:
    call .core.__FPC_TOP2
    ld a, (hl)
    or a
    jp z, .core.__FPC_ZERO
    ld a, (de)
    or a
    jp z, .core.__FPC_ZERO
    add a, (hl)
    ld c, a
    ld a, 0
    adc a, a
    ld b, a
    push hl
    ld hl, -128
    add hl, bc
    ld (.core.__FPC_EA), hl
    pop hl
    call .core.__FPC_UNPACK_XY
    ld hl, .core.__FPC_P
    ld b, 8
    xor a
.core.__FPC_MUL_CLEAR:
    ld (hl), a
    inc hl
    djnz .core.__FPC_MUL_CLEAR
    ld c, 32
.core.__FPC_MUL_BIT:
    ld hl, .core.__FPC_P
    sla (hl)
    ld b, 7
.core.__FPC_MUL_SHIFT:
    inc hl
    rl (hl)
    djnz .core.__FPC_MUL_SHIFT
    ld hl, .core.__FPC_WB + 1
    sla (hl)
    inc hl
    rl (hl)
    inc hl
    rl (hl)
    inc hl
    rl (hl)
    jr nc, .core.__FPC_MUL_NEXT
    ld hl, .core.__FPC_P
    ld de, .core.__FPC_WA + 1
    ld b, 4
    or a
.core.__FPC_MUL_ADD:
    ld a, (de)
    adc a, (hl)
    ld (hl), a
    inc hl
    inc de
    djnz .core.__FPC_MUL_ADD
    ld b, 4
.core.__FPC_MUL_CARRY:
    ld a, (hl)
    adc a, 0
    ld (hl), a
    inc hl
    djnz .core.__FPC_MUL_CARRY
.core.__FPC_MUL_NEXT:
    dec c
    jr nz, .core.__FPC_MUL_BIT
    ld hl, .core.__FPC_P + 3
    ld de, .core.__FPC_WA
    ld bc, 5
    ldir
    jp .core.__FPC_NORM

; The result's sign from the bytes 1 of x (DE) and y (HL), then x into WA and
; y into WB.
.core.__FPC_UNPACK_XY:
    push hl
    push de
    inc hl
    inc de
    ld a, (de)
    xor (hl)
    and 80h
    ld (.core.__FPC_SIGN), a
    pop hl
    ld de, .core.__FPC_WA
    call .core.__FPC_UNPACK
    pop hl
    ld de, .core.__FPC_WB
    jp .core.__FPC_UNPACK

.core.__FPC_DIVIDE:
    call .core.__FPC_TOP2
    ld a, (hl)
    or a
    jp z, .core.__FPC_OVERFLOW  ; x / 0
    ld a, (de)
    or a
    jp z, .core.__FPC_ZERO
    sub (hl)
    ld c, a
    sbc a, a
    ld b, a
    push hl
    ld hl, 128
    add hl, bc
    ld (.core.__FPC_EA), hl
    pop hl
    call .core.__FPC_UNPACK_XY
    ld hl, .core.__FPC_P
    ld b, 6
    xor a
.core.__FPC_DIV_CLEAR:
    ld (hl), a
    inc hl
    djnz .core.__FPC_DIV_CLEAR
    ld c, 33
; The remainder R in WA + 1 (5 bytes) against the divisor in WB + 1.
.core.__FPC_DIV_BIT:
    ld de, .core.__FPC_WA + 1
    ld hl, .core.__FPC_WB + 1
    ld b, 5
    or a
.core.__FPC_DIV_SUB:
    ld a, (de)
    sbc a, (hl)
    ld (de), a
    inc hl
    inc de
    djnz .core.__FPC_DIV_SUB
    jr nc, .core.__FPC_DIV_ONE
    ld de, .core.__FPC_WA + 1
    ld hl, .core.__FPC_WB + 1
    ld b, 5
    or a
.core.__FPC_DIV_RESTORE:
    ld a, (de)
    adc a, (hl)
    ld (de), a
    inc hl
    inc de
    djnz .core.__FPC_DIV_RESTORE
    or a
    jr .core.__FPC_DIV_QUOTIENT
.core.__FPC_DIV_ONE:
    scf
.core.__FPC_DIV_QUOTIENT:
    ld hl, .core.__FPC_P
    ld b, 6
.core.__FPC_DIV_Q:
    rl (hl)
    inc hl
    djnz .core.__FPC_DIV_Q
    ld hl, .core.__FPC_WA + 1
    sla (hl)
    ld b, 4
.core.__FPC_DIV_R:
    inc hl
    rl (hl)
    djnz .core.__FPC_DIV_R
    dec c
    jr nz, .core.__FPC_DIV_BIT
; The first quotient bit (weight 1) is bit 32: the 33 bits go eight places up,
; so that a quotient below 1 has no bit below its mantissa to round with.
    ld hl, .core.__FPC_P + 4
    ld de, .core.__FPC_P + 5
    ld bc, 5
    lddr
    xor a
    ld (.core.__FPC_P), a
    ld a, (.core.__FPC_P + 5)
    rra
    jr nc, .core.__FPC_DIV_TAKE
    ld hl, (.core.__FPC_EA)
    inc hl
    ld (.core.__FPC_EA), hl
    ld hl, .core.__FPC_P + 5
    srl (hl)
    ld b, 5
.core.__FPC_DIV_HALVE:
    dec hl
    rr (hl)
    djnz .core.__FPC_DIV_HALVE
.core.__FPC_DIV_TAKE:
    ld hl, .core.__FPC_P
    ld de, .core.__FPC_WA
    ld bc, 5
    ldir
;   jp .core.__FPC_NORM (falls through)

; WA (guard and mantissa, no top byte), the 16-bit exponent in EA and the sign
; in SIGN become the float that replaces the last but one value; the last one
; is dropped.
.core.__FPC_NORM:
    ld hl, .core.__FPC_WA
    ld a, (hl)
    ld b, 4
.core.__FPC_NORM_TEST:
    inc hl
    or (hl)
    djnz .core.__FPC_NORM_TEST
    jr z, .core.__FPC_ZERO
.core.__FPC_NORM_LEFT:
    ld a, (.core.__FPC_WA + 4)
    rla
    jr c, .core.__FPC_NORM_ROUND
    ld hl, .core.__FPC_WA
    sla (hl)
    ld b, 4
.core.__FPC_NORM_SHIFT:
    inc hl
    rl (hl)
    djnz .core.__FPC_NORM_SHIFT
    ld hl, (.core.__FPC_EA)
    dec hl
    ld (.core.__FPC_EA), hl
    jr .core.__FPC_NORM_LEFT
.core.__FPC_NORM_ROUND:
    ld a, (.core.__FPC_WA)
    rla
    jr nc, .core.__FPC_NORM_RANGE
    ld hl, .core.__FPC_WA + 1
    ld b, 4
.core.__FPC_NORM_UP:
    inc (hl)
    jr nz, .core.__FPC_NORM_RANGE
    inc hl
    djnz .core.__FPC_NORM_UP
    ld a, 80h
    ld (.core.__FPC_WA + 4), a
    ld hl, (.core.__FPC_EA)
    inc hl
    ld (.core.__FPC_EA), hl
.core.__FPC_NORM_RANGE:
    ld hl, (.core.__FPC_EA)
    bit 7, h
    jr nz, .core.__FPC_ZERO
    ld a, h
    or a
    jr nz, .core.__FPC_OVERFLOW
    ld a, l
    or a
    jr z, .core.__FPC_ZERO
    call .core.__FPC_TOP2
    ex de, hl
    ld (hl), a
    inc hl
    ld a, (.core.__FPC_WA + 4)
    and 7Fh
    ld b, a
    ld a, (.core.__FPC_SIGN)
    or b
    ld (hl), a
    inc hl
    ld a, (.core.__FPC_WA + 3)
    ld (hl), a
    inc hl
    ld a, (.core.__FPC_WA + 2)
    ld (hl), a
    inc hl
    ld a, (.core.__FPC_WA + 1)
    ld (hl), a
    jp .core.__FPC_DROP

; The last but one value becomes zero; the last one is dropped.
.core.__FPC_ZERO:
    call .core.__FPC_TOP2
    ex de, hl
    call .core.__FPC_CLEAR5
    jp .core.__FPC_DROP

; Five zero bytes from HL on. Destroys A, B, HL.
.core.__FPC_CLEAR5:
    ld b, 5
    xor a
.core.__FPC_CLEAR5_BYTE:
    ld (hl), a
    inc hl
    djnz .core.__FPC_CLEAR5_BYTE
    ret

.core.__FPC_OVERFLOW:
    rst 8
    defb 5                      ; 6 Number too big

; 1Bh negate, 2Ah abs, 29h sgn: on the last value.
.core.__FPC_NEGATE:
    call .core.__FPC_TOP
    ld a, (hl)
    or a
    ret z
    inc hl
    ld a, (hl)
    xor 80h
    ld (hl), a
    ret

.core.__FPC_ABS:
    call .core.__FPC_TOP
    inc hl
    res 7, (hl)
    ret

.core.__FPC_SGN:
    call .core.__FPC_TOP
    ld a, (hl)
    or a
    ret z
    ld (hl), 81h
    inc hl
    ld a, (hl)
    and 80h
    ld (hl), a
    inc hl
    xor a
    ld (hl), a
    inc hl
    ld (hl), a
    inc hl
    ld (hl), a
    ret

.core.__FPC_EA:
    defw 0
.core.__FPC_EB:
    defb 0
.core.__FPC_SIGN:
    defb 0
.core.__FPC_WA:
    defs 6
.core.__FPC_WB:
    defs 6
.core.__FPC_P:
    defs 8

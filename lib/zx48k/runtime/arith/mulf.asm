; Float multiplication (left * right): the left operand on the stack under the
; return address (removed), the right one in A, E, D, C, B; the result in A, E,
; D, C, B. The bytes are those of the ROM calculator's multiplication: the top
; 40 bits of the exact 64-bit product of the mantissas, rounded on the bit
; below the 32 kept (see arith/fround.asm); an exponent above the range stops
; the program with "6 Number too big" as BASIC does.
; The product is formed a byte of the multiplier at a time, lowest first: a zero
; byte only moves the partial product a byte to the right, so whole numbers and
; short fractions cost little. Of the two operands the one with more zero bytes
; at the low end is the multiplier; a power of two takes no steps at all.
; Destroys HL, F and the alternate registers. Cost: about 300 T-states with a
; power of two, 900-1800 for whole numbers, up to about 3800.
#include once <arith/fround.asm>
.core.__MULF:
    or a
    jp z, .core.__MULF_ZERO_DROP
    ld h, a                     ; the right exponent
    exx
    pop hl
    pop af
    pop de
    pop bc
    push hl
    or a
    jp z, .core.__MULF_ZERO
    ld l, a                     ; the left exponent
    exx
    ld a, e
    and 7Fh
    or d
    or c
    or b
    jp z, .core.__MULF_BY_POWER
    exx
    ld a, e
    and 7Fh
    or d
    or c
    or b
    jp z, .core.__MULF_OF_POWER
.core.__MULF_GENERAL:
    ld a, l
    exx
    add a, h                    ; the sum of the exponents, less 128
    ld l, a
    ld a, 0
    adc a, a
    ld h, a
    ld a, l
    sub 128
    ld l, a
    ld a, h
    sbc a, 0
    ld h, a
    push hl
    ld a, e
    exx
    xor e
    push af                     ; the sign in bit 7
    exx
    call .core.__MULF_ZEROS
    cp 3
    jr z, .core.__MULF_SETUP    ; one byte: the right operand
    ld l, a
    exx
    call .core.__MULF_ZEROS
    exx
    cp l
    jr c, .core.__MULF_SETUP
    jr z, .core.__MULF_SETUP
    exx                         ; the left operand has more zero bytes
; The current set holds the multiplier, the other the multiplicand (each E, D,
; C, B with byte 1 in E). The multiplicand goes to D', E', D, E (D' the top
; byte), the partial product (zero) to H', L', H, L; the multiplier's bytes
; stay in B and C (the low two) and go to B' and C'.
.core.__MULF_SETUP:
    ld a, e
    and 7Fh
    or d
    or c
    or b
    jr z, .core.__MULF_POWER
    set 7, e
    push de
    exx
    ld h, c
    ld l, b
    ld a, e
    or 80h
    ld e, d
    ld d, a
    pop bc                      ; C' = the top byte of the multiplier, B' the next
    push hl
    ld hl, 0
    exx
    pop de
    ld hl, 0
; Until the first byte that is not zero the partial product stays zero.
    ld a, b
    or a
    jr z, .core.__MULF_FROM3
    call .core.__MULF_FIRST
    ld b, c
    call .core.__MULF_NEXT
.core.__MULF_BYTE2:
    exx
    ld a, b
    exx
    ld b, a
    call .core.__MULF_NEXT
.core.__MULF_BYTE1:
    exx
    ld a, c
    exx
    ld b, a
    call .core.__MULF_BYTE
    jr .core.__MULF_END
.core.__MULF_FROM3:
    ld a, c
    or a
    jr z, .core.__MULF_FROM2
    ld b, a
    call .core.__MULF_FIRST
    jr .core.__MULF_BYTE2
.core.__MULF_FROM2:
    exx
    ld a, b
    exx
    or a
    jr z, .core.__MULF_FROM1
    ld b, a
    call .core.__MULF_FIRST
    jr .core.__MULF_BYTE1
.core.__MULF_FROM1:
    exx
    ld a, c
    exx
    ld b, a
    call .core.__MULF_FIRST
.core.__MULF_END:
    exx
    pop de                      ; the sign to D'
    exx
    pop bc                      ; the exponent
    jp .core.__FROUND

; A multiplier of 0.1 binary (a power of two): the product is the multiplicand
; one place right, the bit below it its last bit; as the normalising shift
; brings that back, it is the multiplicand itself one exponent lower.
.core.__MULF_POWER:
    exx
    ld a, e
    or 80h
    ld h, a
    ld l, d
    ld a, c
    ld c, b
    ld b, a
    push bc
    exx
    pop hl
    exx
    pop de                      ; the sign to D'
    exx
    pop bc                      ; the exponent
    dec bc
    xor a
    jp .core.__FROUND

; One operand a power of two (mantissa 0.1 binary) and the result's exponent
; within the range: the other operand with the exponents' sum less 129 and the
; signs combined. Anything else takes the general way.
.core.__MULF_BY_POWER:
    exx
    call .core.__MULF_POWER_EXP
    jp c, .core.__MULF_GENERAL
    ld l, a
    exx
    ld a, e
    exx
    and 80h
    xor e
    ld e, a
    ld a, l
    ret
.core.__MULF_OF_POWER:
    call .core.__MULF_POWER_EXP
    jp c, .core.__MULF_GENERAL
    ld l, a
    ld a, e
    and 80h
    exx
    xor e
    ld e, a
    exx
    ld a, l
    exx
    ret

; In the left operand's set (its exponent in L, the right one's in H'): A =
; the sum of the exponents less 129, carry when that is not 1 to 255.
.core.__MULF_POWER_EXP:
    ld a, l
    exx
    add a, h
    exx
    jr c, .core.__MULF_POWER_HIGH
    sub 130
    ret c
    inc a
    ret
.core.__MULF_POWER_HIGH:
    cp 129
    ccf
    ret c
    add a, 127
    ret

; A = how many of B, C and D, from B up, are zero before the first that is not.
.core.__MULF_ZEROS:
    xor a
    inc b
    dec b
    ret nz
    inc a
    inc c
    dec c
    ret nz
    inc a
    inc d
    dec d
    ret nz
    inc a
    ret

; The multiplier byte in B: the partial product plus it times the multiplicand,
; moved 8 places right (a zero byte: only the move).
.core.__MULF_NEXT:
    ld a, b
    or a
    jr nz, .core.__MULF_BYTE
    ld l, h
    exx
    ld a, l
    ld l, h
    ld h, 0
    exx
    ld h, a
    ret

; The first byte that is not zero, in B: while the partial product is zero the
; steps for its low zero bits only move zeros, so they are passed over.
.core.__MULF_FIRST:
    xor a                       ; the byte below the product, zero too
    scf
    rr b
    jr c, .core.__MULF_STEP
.core.__MULF_FIRST_ZERO:
    srl b
    jr nc, .core.__MULF_FIRST_ZERO
    jr .core.__MULF_STEP

; Eight steps, the lowest bit of B first: the multiplicand added to the
; partial product when the bit is set, then the product (with the carry above
; it) moved one place right, its lowest bit going into A.
.core.__MULF_BYTE:
    scf
    rr b                        ; a marker bit ends the eight steps
.core.__MULF_STEP:
    jr nc, .core.__MULF_SHIFT
    add hl, de
    exx
    adc hl, de
    rr h
    rr l
    exx
    rr h
    rr l
    rra
    srl b
    jr nz, .core.__MULF_STEP
    ret
.core.__MULF_SHIFT:
    exx
    srl h
    rr l
    exx
    rr h
    rr l
    rra
    srl b
    jr nz, .core.__MULF_STEP
    ret

.core.__MULF_ZERO_DROP:
    pop hl
    pop bc
    pop bc
    pop bc
    push hl
.core.__MULF_ZERO:
    xor a
    ld e, a
    ld d, a
    ld c, a
    ld b, a
    ret

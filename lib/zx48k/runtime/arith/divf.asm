; Float division (left / right): the left operand on the stack under the return
; address (removed), the right one in A, E, D, C, B; the result in A, E, D, C,
; B. The bytes are those of the ROM calculator's division: 33 quotient bits of
; the mantissas (the first of weight 1), the mantissa the first 32 and the bit
; below it the 33rd; a quotient below 1 goes one place left and is then not
; rounded (see arith/fround.asm). A zero divisor, or an exponent above the
; range, stops the program with "6 Number too big" as BASIC does.
; The remainder is in H', L', H, L, the divisor in D', E', D, E (the top bytes
; first); the quotient bits gather, inverted, in A, a marker bit telling when a
; byte is full, and go to B', C', B, C.
; Destroys HL, F and the alternate registers. Cost: about 250 T-states for a
; divisor that is a power of two, 800 for equal mantissas, about 2200 for
; whole numbers, up to about 5000.
#include once <arith/fround.asm>
.core.__DIVF:
    or a
    jp z, .core.__DIVF_BY_ZERO
    ld h, a                     ; the divisor's exponent
    exx
    pop hl
    pop af
    pop de
    pop bc
    push hl
    or a
    jp z, .core.__DIVF_ZERO     ; 0 / y = 0
    ld l, a                     ; the dividend's exponent
    exx
    ld a, e
    and 7Fh
    or d
    or c
    or b
    jp z, .core.__DIVF_BY_POWER
.core.__DIVF_GENERAL:
    exx
    ld a, l
    exx
    sub h                       ; the exponents' difference, plus 129
    ld l, a
    sbc a, a
    ld h, a
    ld a, l
    add a, 129
    ld l, a
    ld a, h
    adc a, 0
    ld h, a
    push hl
    ld a, e
    exx
    xor e
    push af                     ; the sign in bit 7
    exx
    set 7, e
    ld a, e
    ld e, d
    ld d, a
    push de                     ; the divisor's top bytes
    ld d, c
    ld e, b
    exx
    ld h, e
    set 7, h
    ld l, d
    ld a, c
    ld c, b
    ld b, a
    push bc                     ; the dividend's low bytes
    exx
    pop hl
    exx
    pop de
; A divisor of 0.1 binary: the quotient is the dividend, nothing below it.
    ld a, d
    xor 80h
    or e
    exx
    or d
    or e
    jp z, .core.__DIVF_DONE
; The first bit: the dividend against the divisor, not shifted.
    or a
    sbc hl, de
    exx
    sbc hl, de
    exx
    jr nc, .core.__DIVF_FIRST
    add hl, de
    exx
    adc hl, de
    exx
    scf
.core.__DIVF_FIRST:
    ld a, 1
    rla                         ; the first bit, inverted, under a marker
    inc h
    dec h
    jr nz, .core.__DIVF_LONG
    inc l
    dec l
    jr nz, .core.__DIVF_LONG
    exx
    inc h
    dec h
    jr nz, .core.__DIVF_NOT_EXACT
    inc l
    dec l
.core.__DIVF_NOT_EXACT:
    exx
    jp z, .core.__DIVF_ONE_EXACTLY
    inc d
    dec d
    jr nz, .core.__DIVF_LONG
    inc e
    dec e
    jr z, .core.__DIVF_SHORT
; The general case: remainder and divisor of 32 bits.
.core.__DIVF_LONG:
    call .core.__DIVF_BITS
    cpl
    exx
    ld b, a
    exx
    ld a, 1
    call .core.__DIVF_BITS
    cpl
    exx
    ld c, a
    exx
    ld a, 1
    call .core.__DIVF_BITS
    cpl
    ld b, a
    ld a, 1
    call .core.__DIVF_BITS
    cpl
    ld c, a
    ld a, 80h
    call .core.__DIVF_BITS      ; the 33rd bit, inverted, in bit 0
.core.__DIVF_LAST:
    rrca
    cpl
    and 80h
.core.__DIVF_TAKE:
    ld h, b
    ld l, c
    exx
    ld h, b
    ld l, c
    exx
    jr .core.__DIVF_ROUND
; Both low words zero (whole numbers below 65536, halves, quarters...): the low
; word of the remainder stays zero, so the steps work on the top words alone,
; in the alternate set. A remainder of zero leaves the remaining quotient bytes
; zero.
.core.__DIVF_SHORT:
    ld bc, 0
    exx
    ld bc, 0
    call .core.__DIVF_BITS16
    cpl
    ld b, a
    inc h
    dec h
    jr nz, .core.__DIVF_SHORT2
    inc l
    dec l
    jr z, .core.__DIVF_SHORT_EXACT
.core.__DIVF_SHORT2:
    ld a, 1
    call .core.__DIVF_BITS16
    cpl
    ld c, a
    inc h
    dec h
    jr nz, .core.__DIVF_SHORT3
    inc l
    dec l
    jr z, .core.__DIVF_SHORT_EXACT
.core.__DIVF_SHORT3:
    ld a, 1
    call .core.__DIVF_BITS16
    cpl
    exx
    ld b, a
    exx
    inc h
    dec h
    jr nz, .core.__DIVF_SHORT4
    inc l
    dec l
    jr z, .core.__DIVF_SHORT_EXACT
.core.__DIVF_SHORT4:
    ld a, 1
    call .core.__DIVF_BITS16
    cpl
    exx
    ld c, a
    exx
    ld a, 80h
    call .core.__DIVF_BITS16
    exx
    jr .core.__DIVF_LAST
.core.__DIVF_SHORT_EXACT:
    exx
    xor a
    jr .core.__DIVF_TAKE
; The mantissas are equal: the quotient is 1 exactly.
.core.__DIVF_ONE_EXACTLY:
    exx
    ld hl, 8000h
    exx
    xor a
    jr .core.__DIVF_ROUND
.core.__DIVF_DONE:
    xor a
.core.__DIVF_ROUND:
    exx
    pop de                      ; the sign to D'
    exx
    pop bc                      ; the exponent
    jp .core.__FROUND

; As .core.__DIVF_BITS, on the top words in the current set alone.
.core.__DIVF_BITS16:
    add hl, hl
    jr c, .core.__DIVF_ALWAYS16
    sbc hl, de
    jr nc, .core.__DIVF_ONE16
    add hl, de
    scf
    rla
    jr nc, .core.__DIVF_BITS16
    ret
.core.__DIVF_ONE16:
    rla
    jr nc, .core.__DIVF_BITS16
    ret
.core.__DIVF_ALWAYS16:
    or a
    sbc hl, de
    or a
    rla
    jr nc, .core.__DIVF_BITS16
    ret

; Quotient bits into A (inverted) until the marker bit leaves it: each time the
; remainder doubles and the divisor is taken from it when it fits.
.core.__DIVF_BITS:
    add hl, hl
    exx
    adc hl, hl
    exx
    jr c, .core.__DIVF_ALWAYS
    sbc hl, de
    exx
    sbc hl, de
    exx
    jr nc, .core.__DIVF_ONE
    add hl, de
    exx
    adc hl, de
    exx
    scf
    rla
    jr nc, .core.__DIVF_BITS
    ret
.core.__DIVF_ONE:
    rla
    jr nc, .core.__DIVF_BITS
    ret
.core.__DIVF_ALWAYS:
    or a
    sbc hl, de
    exx
    sbc hl, de
    exx
    or a
    rla
    jr nc, .core.__DIVF_BITS
    ret

; A divisor of 0.1 binary (a power of two) and the result's exponent within
; the range: the dividend with the exponents' difference plus 129 and the signs
; combined. Anything else takes the general way.
.core.__DIVF_BY_POWER:
    exx
    ld a, l
    exx
    sub h
    jr c, .core.__DIVF_POWER_BELOW
    cp 127
    jp nc, .core.__DIVF_GENERAL
    add a, 129
    jr .core.__DIVF_POWER
.core.__DIVF_POWER_BELOW:
    cp 128
    jp c, .core.__DIVF_GENERAL
    sub 127
.core.__DIVF_POWER:
    exx
    ld l, a
    exx
    ld a, e
    exx
    and 80h
    xor e
    ld e, a
    ld a, l
    ret

.core.__DIVF_BY_ZERO:
    rst 8
    defb 5                      ; "6 Number too big"

.core.__DIVF_ZERO:
    xor a
    ld e, a
    ld d, a
    ld c, a
    ld b, a
    ret

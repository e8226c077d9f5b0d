; Compares two floats exactly, without the calculator: the left one on the
; stack under two return addresses (that of .core.__CMPF and that of its
; caller, one of the comparison routines), the right one in A, E, D, C, B.
; A = 1 when left > right, 0 when equal, 0FFh when left < right; every value
; with the exponent byte 0 is zero (so -0 = 0). The left operand stays on the
; stack: the caller removes it with .core.__CMPF_DROP. The right operand is
; compared in its registers with the left one's bytes in place.
; Destroys BC, DE, HL, F. Cost: about 100-200 T-states.
; .core.__CMPF_AT is the same comparison with the left float in memory: HL =
; its address (the exponent byte), nothing on the stack; it writes nothing
; there for good (a byte is incremented and decremented back).
.core.__CMPF:
    ld hl, 5
    add hl, sp                  ; the left exponent
.core.__CMPF_AT:
    or a
    jr z, .core.__CMPF_RIGHT_ZERO
    cp (hl)
    jr nz, .core.__CMPF_EXPONENTS
; The same exponent: unless the signs differ, the bytes below it decide (bit
; 7 of byte 1 is then the same on both sides).
    inc hl
    ld a, e
    xor (hl)
    jp m, .core.__CMPF_SIGNS
    ld a, e
    cp (hl)
    jr nz, .core.__CMPF_DIFF
    inc hl
    ld a, d
    cp (hl)
    jr nz, .core.__CMPF_DIFF
    inc hl
    ld a, c
    cp (hl)
    jr nz, .core.__CMPF_DIFF
    inc hl
    ld a, b
    cp (hl)
    jr nz, .core.__CMPF_DIFF
    xor a
    ret
; Exponents differ (carry: the left one is the larger, so neither is zero).
.core.__CMPF_EXPONENTS:
    jr c, .core.__CMPF_LEFT_LARGER
    inc (hl)
    dec (hl)
    jr z, .core.__CMPF_LEFT_ZERO
    inc hl
    ld a, e
    xor (hl)
    jp m, .core.__CMPF_SIGNS
; The same sign, the right magnitude the larger: as against zero.
.core.__CMPF_LEFT_ZERO:
    ld a, e
    rla
    ccf
    sbc a, a
    or 1
    ret
.core.__CMPF_LEFT_LARGER:
    inc hl
    ld a, e
    xor (hl)
    jp m, .core.__CMPF_SIGNS
    ld a, e
    rla
    sbc a, a
    or 1
    ret
; Carry: the right magnitude is the smaller; negative numbers turn it round.
.core.__CMPF_DIFF:
    sbc a, a
    cpl
    or 1
    bit 7, e
    ret z
    neg
    ret
; Signs differ, neither is zero: the left one's sign decides.
.core.__CMPF_SIGNS:
    ld a, (hl)
    rla
    sbc a, a
    or 1
    ret
.core.__CMPF_RIGHT_ZERO:
    inc (hl)
    dec (hl)
    ret z                       ; both zero (A = 0)
    inc hl
    ld a, (hl)
    rla
    sbc a, a
    or 1
    ret
; Returns to the comparison's caller, removing the left float under the
; return address. Keeps A. Jumped to, not called.
.core.__CMPF_DROP:
    pop hl
    pop bc
    pop bc
    pop bc
    jp (hl)

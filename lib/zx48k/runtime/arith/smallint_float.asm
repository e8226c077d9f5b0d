; Small whole numbers in the 5-byte float, for the fast paths of addition and
; subtraction: when both operands are whole numbers below 32768 in magnitude, a
; 16-bit sum is exact, and its float form (normalised, as .core.__I32TOFREG
; gives it) is the one the calculator's addition also yields.
#include once <u32tofreg.asm>

; The float in A, E, D, C, B as a signed 16-bit HL with carry clear, when it is
; zero or a whole number of magnitude 1 to 32767; carry set otherwise (a
; fraction, or too large). Keeps D and E; destroys A, B, C, HL and F.
; Cost: about 60 + 25 per bit of the fraction field's width (at most about 450).
.core.__SMALLINT_OF_FLOAT:
    ld hl, 0
    or a
    ret z                       ; zero (carry cleared by or)
    sub 81h                     ; the number of integer bits minus 1
    ret c                       ; below 1: a fraction
    cp 15
    ccf
    ret c                       ; 32768 or more
    ld h, a
    ld a, c
    or b
    scf
    ret nz                      ; bits in the low mantissa bytes are fraction bits
    ld a, 15
    sub h                       ; the right shift that leaves the whole part (1-15)
    ld b, a
    ld a, e
    or 80h                      ; the implicit top bit
    ld h, a
    ld l, d
.core.__SMALLINT_OF_FLOAT_SHIFT:
    srl h
    rr l
    ret c                       ; a bit of the fraction shifted out
    djnz .core.__SMALLINT_OF_FLOAT_SHIFT
    bit 7, e                    ; the sign (carry stays clear)
    ret z
    xor a
    sub l
    ld l, a
    sbc a, a
    sub h
    ld h, a
    or a
    ret

; Both operands of an addition or subtraction as small whole numbers, called
; from the float routine after it saved the right one in three words: the left
; one on the stack under those words and the caller's return address, the right
; one in A, E, D, C, B. Carry clear with HL = left and DE = right; carry set when either is
; no small whole number. Destroys every register.
.core.__SMALLINT_OPERANDS:
    call .core.__SMALLINT_OF_FLOAT
    ret c
    push hl                     ; the right value
    ld hl, 13                   ; the left operand's exponent byte
    add hl, sp
    ld a, (hl)
    inc hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    ld c, (hl)
    inc hl
    ld b, (hl)
    call .core.__SMALLINT_OF_FLOAT
    pop de
    ret

; Jumped to with the 16-bit result in HL: the float in A, E, D, C, B, the saved
; right operand (three words) dropped and the left operand under the caller's
; return address removed, as the float routines do.
.core.__SMALLINT_RESULT:
    ld b, h
    ld c, l
    pop hl
    pop hl
    pop hl                      ; the saved right operand
    pop de                      ; the caller's return address
    pop hl
    pop hl
    pop hl                      ; the left operand
    push de
    ld h, b
    ld l, c
    ld a, h
    rla
    sbc a, a
    ld d, a
    ld e, a
    jp .core.__I32TOFREG

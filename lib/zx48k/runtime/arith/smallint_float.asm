; Small whole numbers in the 5-byte float, for the fast paths of addition and
; subtraction: when both operands are whole numbers below 32768 in magnitude, a
; 16-bit sum is exact, and its normalised float form is the one that the
; calculator's addition also yields.

; The float in A, E, D, C, B as a signed 16-bit HL with carry clear, when it is
; zero or a whole number of magnitude 1 to 32767; carry set otherwise (a
; fraction, or too large). Keeps D and E; destroys A, B, C, HL and F.
; Cost: about 100-350 T-states.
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
    ld a, b
    sub 8
    jr c, .core.__SMALLINT_OF_FLOAT_SHIFT
    ld b, a                     ; a whole byte first: L holds only fraction bits
    ld a, l
    or a
    jr nz, .core.__SMALLINT_OF_FLOAT_NOT
    ld l, h
    ld h, a
    inc b
    dec b
    jr z, .core.__SMALLINT_OF_FLOAT_SIGN
.core.__SMALLINT_OF_FLOAT_SHIFT:
    srl h
    rr l
    ret c                       ; a bit of the fraction shifted out
    djnz .core.__SMALLINT_OF_FLOAT_SHIFT
.core.__SMALLINT_OF_FLOAT_SIGN:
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
.core.__SMALLINT_OF_FLOAT_NOT:
    scf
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
; return address removed, as the float routines do. Zero gives five zero bytes;
; any other value the normalised form (the top mantissa bit replaced by the sign).
.core.__SMALLINT_RESULT:
    pop bc
    pop bc
    pop bc                      ; the saved right operand
    pop de                      ; the caller's return address
    pop bc
    pop bc
    pop bc                      ; the left operand
    push de
    ld a, h
    or l
    jr z, .core.__SMALLINT_RESULT_ZERO
    ld c, 0
    bit 7, h
    jr z, .core.__SMALLINT_RESULT_MAGNITUDE
    ld c, 80h                   ; negative: the magnitude (32768 stays 8000h)
    xor a
    sub l
    ld l, a
    sbc a, a
    sub h
    ld h, a
.core.__SMALLINT_RESULT_MAGNITUDE:
    ld a, 90h                   ; bit 15 set: 0.1... times 2 to the 16
    inc h
    dec h
    jr nz, .core.__SMALLINT_RESULT_NORMALISE
    ld h, l
    ld l, 0
    ld a, 88h
.core.__SMALLINT_RESULT_NORMALISE:
    bit 7, h
    jr nz, .core.__SMALLINT_RESULT_PACK
    add hl, hl
    dec a
    jr .core.__SMALLINT_RESULT_NORMALISE
.core.__SMALLINT_RESULT_PACK:
    ld b, a
    ld a, h
    and 7Fh
    or c
    ld e, a
    ld d, l
    ld a, b
    ld bc, 0
    ret
.core.__SMALLINT_RESULT_ZERO:
    xor a
    ld e, a
    ld d, a
    ld c, a
    ld b, a
    ret

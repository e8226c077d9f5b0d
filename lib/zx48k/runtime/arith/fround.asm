; The end of float multiplication and division, with the rounding of the ROM
; calculator. In: the 32-bit mantissa in H', L', H, L (H' the top byte), the
; byte below it in A, the biased exponent that the mantissa has when its top bit
; is bit 31 in BC (signed), the sign in bit 7 of D'. Out: the float in A, E, D,
; C, B. A mantissa whose top bit is clear goes one place left (the next bit of A
; comes in, the exponent goes down by one); then bit 7 of A rounds it up. An
; exponent below 1 gives zero, except that one which is 0 with the top bit set,
; or which reaches 0 on the shift, gives the smallest value (exponent 1,
; mantissa 0.1 binary) with the sign; one above 255 stops the program with
; "6 Number too big". Destroys the alternate registers.
.core.__FROUND:
    ld e, a
    bit 7, b
    jr nz, .core.__FROUND_ZERO  ; below 0
    ld a, b
    or a
    jr z, .core.__FROUND_LOW
    dec a
    jr nz, .core.__FROUND_OVERFLOW
    or c
    jr nz, .core.__FROUND_OVERFLOW
; 256: only a mantissa that still goes left keeps within the range.
    exx
    bit 7, h
    exx
    jr nz, .core.__FROUND_OVERFLOW
    dec c                       ; 255
    jr .core.__FROUND_SHIFT
.core.__FROUND_LOW:
    or c
    jr z, .core.__FROUND_BOTTOM
    exx
    bit 7, h
    exx
    jr nz, .core.__FROUND_ROUND
    dec c
    jr z, .core.__FROUND_MIN
.core.__FROUND_SHIFT:
    sla e
    rl l
    rl h
    exx
    rl l
    rl h
    exx
.core.__FROUND_ROUND:
    bit 7, e
    jr z, .core.__FROUND_PACK
    inc l
    jr nz, .core.__FROUND_PACK
    inc h
    jr nz, .core.__FROUND_PACK
    exx
    inc l
    jr nz, .core.__FROUND_PACK_ALT
    inc h
    jr nz, .core.__FROUND_PACK_ALT
    ld h, 80h
    exx
    inc c
    jr nz, .core.__FROUND_PACK
.core.__FROUND_OVERFLOW:
    rst 8
    defb 5                      ; "6 Number too big"
.core.__FROUND_PACK_ALT:
    exx
.core.__FROUND_PACK:
    exx
    ld a, d
    xor h
    and 80h
    xor h
    ld e, a
    ld d, l
    push de
    exx
    ld a, c
    ld c, h
    ld b, l
    pop de
    ret
; Exponent 0: the smallest value when the top bit is set, else zero.
.core.__FROUND_BOTTOM:
    exx
    bit 7, h
    exx
    jr z, .core.__FROUND_ZERO
.core.__FROUND_MIN:
    exx
    ld a, d
    exx
    and 80h
    ld e, a
    xor a
    ld d, a
    ld c, a
    ld b, a
    inc a
    ret
.core.__FROUND_ZERO:
    xor a
    ld e, a
    ld d, a
    ld c, a
    ld b, a
    ret

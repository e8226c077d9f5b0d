; Adds 1 to the float at HL (its exponent byte): x + 1 is stored there and left
; in A, E, D, C, B, the bytes that .core.__ADDF with the right operand 1 gives.
; A positive x from 1 to 2^32 whose sum needs no more mantissa bits takes the
; sum in place: 1 is one bit of the mantissa, added with its carry, and the sum
; is exact. Every other x (zero, below 1, negative, 2^32 and above, a carry out
; of the mantissa) goes to .core.__ADDF.
; Destroys HL, F and the alternate registers. About 150-250 T-states in place.
#include once <arith/addf.asm>
#include once <storef.asm>
.core.__INCF:
    ld a, (hl)
    sub 081h                    ; n - 1, for n = exponent - 128 bits before the point
    cp 020h
    jr nc, .core.__INCF_SLOW    ; zero, below 1, or 2^32 and above
    cpl
    and 01Fh                    ; the bit of 1 in the mantissa: 32 - n, 0 = the last
    push hl
    inc hl
    ld e, (hl)
    bit 7, e
    jr nz, .core.__INCF_SLOW_POP ; negative
    inc hl
    ld d, (hl)
    inc hl
    ld c, (hl)
    inc hl
    ld b, (hl)
    ld l, a
    and 7
    ld h, 1
    jr z, .core.__INCF_MASKED
.core.__INCF_SHIFT:
    sla h                       ; H = the bit within its byte
    dec a
    jr nz, .core.__INCF_SHIFT
.core.__INCF_MASKED:
    ld a, l
    and 018h                    ; its byte, from the last
    jr z, .core.__INCF_B
    cp 8
    jr z, .core.__INCF_C
    cp 16
    jr z, .core.__INCF_D
    ld a, e                     ; the first mantissa byte (its top bit is the sign, 0)
    add a, h
    ld e, a
    jr .core.__INCF_CHECK
.core.__INCF_D:
    ld a, d
    add a, h
    ld d, a
    jr nc, .core.__INCF_CHECK
    inc e
    jr .core.__INCF_CHECK
.core.__INCF_C:
    ld a, c
    add a, h
    ld c, a
    jr nc, .core.__INCF_CHECK
    inc d
    jr nz, .core.__INCF_CHECK
    inc e
    jr .core.__INCF_CHECK
.core.__INCF_B:
    ld a, b
    add a, h
    ld b, a
    jr nc, .core.__INCF_CHECK
    inc c
    jr nz, .core.__INCF_CHECK
    inc d
    jr nz, .core.__INCF_CHECK
    inc e
.core.__INCF_CHECK:
    bit 7, e                    ; the carry reached the hidden bit: the sum needs another bit
.core.__INCF_SLOW_POP:
    pop hl
    jr nz, .core.__INCF_SLOW
    ld a, (hl)
    inc hl
    ld (hl), e
    inc hl
    ld (hl), d
    inc hl
    ld (hl), c
    inc hl
    ld (hl), b
    ret
.core.__INCF_SLOW:
    push hl
    ld a, (hl)
    inc hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    ld c, (hl)
    inc hl
    ld b, (hl)
    push bc
    push de
    push af
    ld a, 081h
    ld de, 0
    ld bc, 0
    call .core.__ADDF
    pop hl
    jp .core.__STOREF

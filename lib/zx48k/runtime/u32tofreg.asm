; Integers to the 5-byte float in A, E, D, C, B (exact: every 32-bit integer
; fits the 32-bit mantissa).
;   .core.__U32TOFREG: DE:HL unsigned.   .core.__I32TOFREG: DE:HL signed.
;   .core.__U8TOFREG:  A unsigned.       .core.__I8TOFREG:  A signed.
; Zero gives five zero bytes. Destroys HL and F; keeps the alternate set.
; Cost: 8-bit about 100-200 T-states; 32-bit about 120 + 60 per leading zero
; byte + 16 to 40 per remaining leading zero bit (at most about 500).
#include once <neg32.asm>
.core.__I8TOFREG:
    or a
    jp p, .core.__U8TOFREG
    neg                         ; -128 gives 128, read unsigned
    ld c, 80h
    jr .core.__U8TOFREG_MAGNITUDE

.core.__U8TOFREG:
    ld c, 0
    or a
    jr z, .core.__U32TOFREG_ZERO

; A = the magnitude (not 0), C = the sign bit: shift up to the first 1 bit,
; which is dropped (it is the mantissa's implicit one).
.core.__U8TOFREG_MAGNITUDE:
    ld l, 128 + 8 + 1
.core.__U8TOFREG_SHIFT:
    dec l
    add a, a
    jr nc, .core.__U8TOFREG_SHIFT
    srl a
    or c
    ld e, a
    ld a, l
    ld d, 0
    ld bc, 0
    ret

.core.__U32TOFREG:
    xor a
    jr .core.__U32TOFREG_SIGNED

.core.__I32TOFREG:
    ld a, d
    and 80h
    jr z, .core.__U32TOFREG_SIGNED
; Negative: work on the magnitude (-2^31 is its own negation, read unsigned).
    call .core.__NEG32
    ld a, 80h

; A = the sign bit (0 or 80h), DE:HL the magnitude.
.core.__U32TOFREG_SIGNED:
    ld c, a
    ld a, d
    or e
    ld a, 160                   ; 2^32 > value >= 2^31 has the exponent byte 128 + 32
    jr nz, .core.__U32TOFREG_BYTES
; A 16-bit value: both high bytes at once.
    ld a, h
    or l
    jr z, .core.__U32TOFREG_ZERO
    ex de, hl
    ld hl, 0
    ld a, 160 - 16
; Whole zero bytes first.
.core.__U32TOFREG_BYTES:
    inc d
    dec d
    jr nz, .core.__U32TOFREG_BITS
    ld d, e
    ld e, h
    ld h, l
    ld l, 0
    sub 8
    cp 160 - 32
    jr nz, .core.__U32TOFREG_BYTES
; All four bytes were zero.
.core.__U32TOFREG_ZERO:
    xor a
    ld e, a
    ld d, a
    ld c, a
    ld b, a
    ret
.core.__U32TOFREG_BITS:
    bit 7, d
    jr nz, .core.__U32TOFREG_DONE
; Bits only in D, or in D and E (values that came from 8 or 16 bits): shift those alone.
    ld b, a
    ld a, h
    or l
    ld a, b
    jr nz, .core.__U32TOFREG_SHIFT
    inc e
    dec e
    jr z, .core.__U32TOFREG_DSHIFT
.core.__U32TOFREG_ESHIFT:
    dec a
    sla e
    rl d
    jp p, .core.__U32TOFREG_ESHIFT
    jr .core.__U32TOFREG_DONE
.core.__U32TOFREG_DSHIFT:
    dec a
    sla d
    jp p, .core.__U32TOFREG_DSHIFT
    jr .core.__U32TOFREG_DONE
.core.__U32TOFREG_SHIFT:
    dec a
    add hl, hl
    rl e
    rl d
    jp p, .core.__U32TOFREG_SHIFT
.core.__U32TOFREG_DONE:
; A = exponent, C = sign, D:E:H:L = mantissa with its top bit set; it becomes E, D, C, B.
    ld b, a
    ld a, d
    and 7Fh
    or c
    ld d, e
    ld e, a
    ld a, b
    ld c, h
    ld b, l
    ret

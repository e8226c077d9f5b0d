; The float in A, E, D, C, B to the 32-bit integer in DE:HL, truncated toward
; zero. Out of range values wrap: the result is trunc(x) modulo 2^32 (the low
; 32 bits of the truncated value, negated for a negative x), so 4294967296.5
; gives 0 and -1.5 gives 0FFFFFFFFh; the 8- and 16-bit casts then take L or HL.
; .core.__FTOU32REG_EXP is the same with the exponent byte already in A and
; the flags of "or a" not needed (used by the fixed-point conversion).
; Destroys A, BC and F. Cost: about 200-450 T-states (8-bit values about 250).
#include once <neg32.asm>
.core.__FTOU32REG:
.core.__FTOU32REG_EXP:
    ld h, c
    ld l, b
    ld b, e                     ; the sign in bit 7
    ld c, a
    ld a, e
    or 80h
    ld e, d
    ld d, a                     ; DE:HL = the mantissa, 0.5 <= m < 1 times 2^32
    ld a, c
    sub 128 + 32
    jp nc, .core.__FTOU32REG_LEFT
    neg                         ; shift right by 32 - e
    cp 32
    jp nc, .core.__FTOU32REG_ZERO
; Whole bytes first; then only the bytes that still hold bits are shifted.
    cp 8
    jr c, .core.__FTOU32REG_R0
    cp 16
    jr c, .core.__FTOU32REG_R1
    cp 24
    jr c, .core.__FTOU32REG_R2
    sub 24                      ; below 256: D alone, into L
    ld l, d
    ld h, 0
    ld d, h
    ld e, h
    jp z, .core.__FTOU32REG_SIGN
.core.__FTOU32REG_R3LOOP:
    srl l
    dec a
    jr nz, .core.__FTOU32REG_R3LOOP
    jp .core.__FTOU32REG_SIGN
.core.__FTOU32REG_R2:
    sub 16                      ; below 65536: DE, into HL
    ld l, e
    ld h, d
    ld de, 0
    jp z, .core.__FTOU32REG_SIGN
.core.__FTOU32REG_R2LOOP:
    srl h
    rr l
    dec a
    jr nz, .core.__FTOU32REG_R2LOOP
    jp .core.__FTOU32REG_SIGN
.core.__FTOU32REG_R1:
    sub 8                       ; below 2^24: D, E, H into E, H, L
    ld l, h
    ld h, e
    ld e, d
    ld d, 0
    jp z, .core.__FTOU32REG_SIGN
.core.__FTOU32REG_R1LOOP:
    srl e
    rr h
    rr l
    dec a
    jr nz, .core.__FTOU32REG_R1LOOP
    jp .core.__FTOU32REG_SIGN
.core.__FTOU32REG_R0:
    or a
    jp z, .core.__FTOU32REG_SIGN
.core.__FTOU32REG_RLOOP:
    srl d
    rr e
    rr h
    rr l
    dec a
    jr nz, .core.__FTOU32REG_RLOOP
    jp .core.__FTOU32REG_SIGN
.core.__FTOU32REG_LEFT:
    cp 32
    jr nc, .core.__FTOU32REG_ZERO
.core.__FTOU32REG_LBYTES:
    cp 8
    jr c, .core.__FTOU32REG_LBITS
    ld d, e
    ld e, h
    ld h, l
    ld l, 0
    sub 8
    jr .core.__FTOU32REG_LBYTES
.core.__FTOU32REG_LBITS:
    or a
    jp z, .core.__FTOU32REG_SIGN
.core.__FTOU32REG_LLOOP:
    add hl, hl
    rl e
    rl d
    dec a
    jr nz, .core.__FTOU32REG_LLOOP
.core.__FTOU32REG_SIGN:
    bit 7, b
    ret z
    jp .core.__NEG32
.core.__FTOU32REG_ZERO:
    ld hl, 0
    ld d, h
    ld e, l
    ret

; The float in A, E, D, C, B to the 32-bit integer in DE:HL, truncated toward
; zero. Out of range values wrap: the result is trunc(x) modulo 2^32 (the low
; 32 bits of the truncated value, negated for a negative x), so 4294967296.5
; gives 0 and -1.5 gives 0FFFFFFFFh; the 8- and 16-bit casts then take L or HL.
; .core.__FTOU32REG_EXP is the same with the exponent byte already in A and
; the flags of "or a" not needed (used by the fixed-point conversion).
; Destroys A, BC and F. Cost: about 150 + 40 per byte shifted + 30 per bit.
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
    jr nc, .core.__FTOU32REG_LEFT
    neg                         ; shift right by 32 - e
    cp 32
    jr nc, .core.__FTOU32REG_ZERO
.core.__FTOU32REG_RBYTES:
    cp 8
    jr c, .core.__FTOU32REG_RBITS
    ld l, h
    ld h, e
    ld e, d
    ld d, 0
    sub 8
    jr .core.__FTOU32REG_RBYTES
.core.__FTOU32REG_RBITS:
    or a
    jr z, .core.__FTOU32REG_SIGN
.core.__FTOU32REG_RLOOP:
    srl d
    rr e
    rr h
    rr l
    dec a
    jr nz, .core.__FTOU32REG_RLOOP
    jr .core.__FTOU32REG_SIGN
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
    jr z, .core.__FTOU32REG_SIGN
.core.__FTOU32REG_LLOOP:
    add hl, hl
    rl e
    rl d
    dec a
    jr nz, .core.__FTOU32REG_LLOOP
.core.__FTOU32REG_SIGN:
    bit 7, b
    ret z
    xor a
    sub l
    ld l, a
    ld a, 0
    sbc a, h
    ld h, a
    ld a, 0
    sbc a, e
    ld e, a
    ld a, 0
    sbc a, d
    ld d, a
    ret
.core.__FTOU32REG_ZERO:
    ld hl, 0
    ld d, h
    ld e, l
    ret

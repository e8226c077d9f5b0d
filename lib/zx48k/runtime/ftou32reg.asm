; The float in A, E, D, C, B to the 32-bit integer in DE:HL, rounded down
; (the floor, as INT does: -1.5 gives -2). Out of range values wrap: the
; result is floor(x) modulo 2^32, so 4294967296.5 gives 0 and -0.5 gives
; 0FFFFFFFFh; the 8- and 16-bit casts then take L or HL.
; .core.__FTOU32REG_EXP is the same truncated toward zero instead, with the
; exponent byte already in A and the flags of "or a" not needed (used by the
; float to fixed-point conversion).
; A negative value's floor is -(ceil |x|) = NOT(floor((m - 1) / 2^k)) for the
; mantissa m shifted right by k, so the fraction costs no test of lost bits.
; Destroys A, BC and F. Cost: about 200-450 T-states (8-bit values about 250).
#include once <neg32.asm>
.core.__FTOU32REG:
    ld h, c
    ld l, b
    ld b, e                     ; the sign in bit 7
    set 0, b                    ; bit 0: the floor
    jr .core.__FTOU32REG_MANT
.core.__FTOU32REG_EXP:
    ld h, c
    ld l, b
    ld b, e
    res 0, b                    ; bit 0 clear: toward zero
.core.__FTOU32REG_MANT:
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
    jp nc, .core.__FTOU32REG_BELOW1
    bit 7, b
    jr z, .core.__FTOU32REG_RIGHT
    bit 0, b
    jr z, .core.__FTOU32REG_RIGHT
    ld c, a                     ; the floor of a negative value: m - 1 first
    ld a, h
    or l
    jr nz, .core.__FTOU32REG_DEC
    dec de
.core.__FTOU32REG_DEC:
    dec hl
    ld a, c
.core.__FTOU32REG_RIGHT:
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
    jr z, .core.__FTOU32REG_WHOLE
.core.__FTOU32REG_LLOOP:
    add hl, hl
    rl e
    rl d
    dec a
    jr nz, .core.__FTOU32REG_LLOOP
; A whole number: its sign by negation.
.core.__FTOU32REG_WHOLE:
    bit 7, b
    ret z
    jp .core.__NEG32
; Shifted right: the floor of a negative value is the complement, the value
; toward zero its negation.
.core.__FTOU32REG_SIGN:
    bit 7, b
    ret z
    bit 0, b
    jp z, .core.__NEG32
    ld a, l
    cpl
    ld l, a
    ld a, h
    cpl
    ld h, a
    ld a, e
    cpl
    ld e, a
    ld a, d
    cpl
    ld d, a
    ret
; |x| < 1: 0, or -1 for the floor of a negative value.
.core.__FTOU32REG_BELOW1:
    ld a, c
    or a
    jr z, .core.__FTOU32REG_ZERO   ; zero, whatever its sign byte
    bit 7, b
    jr z, .core.__FTOU32REG_ZERO
    bit 0, b
    jr z, .core.__FTOU32REG_ZERO
    ld hl, 0FFFFh
    ld d, h
    ld e, l
    ret
.core.__FTOU32REG_ZERO:
    ld hl, 0
    ld d, h
    ld e, l
    ret

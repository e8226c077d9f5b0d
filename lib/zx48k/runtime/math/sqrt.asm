; SQR of the float in A, E, D, C, B; the result in A, E, D, C, B. A negative
; argument stops with "A Invalid argument". Native code taking the ROM
; calculator's steps, so the bytes are those BASIC gets: the root of 0 is 0;
; otherwise Newton's steps g = (x / g + g) * 0.5 from x with its power of two
; halved, until a step changes nothing.
; Destroys HL, F and the alternate registers. Cost: about 15000-40000 T-states.
#include once <math/fmath.asm>
#include once <math/fmdiv.asm>
.core.SQRT:
    or a
    jp z, .core.__FM_INT_ZERO   ; 0 (whatever its sign byte)
    bit 7, e
    jr nz, .core.__SQRT_BAD
    ld hl, .core.__SQRT_X
    call .core.__STOREF
; The first guess: x with its power of two halved (rounded up).
    xor 80h
    sra a
    inc a
    jr z, .core.__SQRT_GUESS
    jp p, .core.__SQRT_GUESS
    dec a
.core.__SQRT_GUESS:
    xor 80h
    ld hl, .core.__SQRT_G
    call .core.__STOREF
.core.__SQRT_STEP:
    ld hl, .core.__SQRT_X
    call .core.__LOADF
    ld hl, .core.__SQRT_G
    call .core.__FM_DIVM        ; x / g
    ld hl, .core.__SQRT_G
    call .core.__FM_ADDM
    ld hl, .core.__FM_HALF
    call .core.__FM_MULM        ; the next guess
    ld hl, .core.__FM_T
    call .core.__STOREF
    ld hl, .core.__SQRT_G
    call .core.__FM_SUBM        ; next - g
    ld hl, (.core.__FM_T)
    ld (.core.__SQRT_G), hl
    ld hl, (.core.__FM_T + 2)
    ld (.core.__SQRT_G + 2), hl
    ld hl, (.core.__FM_T + 3)
    ld (.core.__SQRT_G + 3), hl
    or a
    jr nz, .core.__SQRT_STEP
    ld hl, .core.__SQRT_G
    jp .core.__LOADF
.core.__SQRT_BAD:
    rst 8
    defb 9                      ; "A Invalid argument"

.core.__SQRT_X:
    defs 5
.core.__SQRT_G:
    defs 5

; ASN of the float in A, E, D, C, B; the result in A, E, D, C, B. An argument
; beyond -1 to 1 stops with "A Invalid argument". Native code taking the ROM
; calculator's steps, so the bytes are those BASIC gets:
; 2 ATN (x / (SQR (-(x^2 - 1)) + 1)).
; Destroys HL, F and the alternate registers. Cost: about 70000-100000 T-states.
#include once <math/sqrt.asm>
#include once <math/atan.asm>
.core.ASIN:
    ld hl, .core.__ASIN_X
    call .core.__STOREF
    ld hl, .core.__ASIN_X
    call .core.__FM_MULM        ; x^2
    ld hl, .core.__FM_ONE
    call .core.__FM_SUBM
    call .core.__FM_NEGATE      ; 1 - x^2
    call .core.SQRT
    ld hl, .core.__FM_ONE
    call .core.__FM_ADDM
    ld hl, .core.__FM_T
    call .core.__STOREF
    ld hl, .core.__ASIN_X
    call .core.__LOADF
    ld hl, .core.__FM_T
    call .core.__FM_DIVM
    call .core.ATAN
    jp .core.__FM_DOUBLE

.core.__ASIN_X:
    defs 5

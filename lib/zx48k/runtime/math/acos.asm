; ACS of the float in A, E, D, C, B; the result in A, E, D, C, B. An argument
; beyond -1 to 1 stops with "A Invalid argument". Native code taking the ROM
; calculator's steps, so the bytes are those BASIC gets: -(ASN x - pi/2).
; Destroys HL, F and the alternate registers. Cost: about 70000-100000 T-states.
#include once <math/asin.asm>
.core.ACOS:
    call .core.ASIN
    ld hl, .core.__FM_PI2
    call .core.__FM_SUBM
    jp .core.__FM_NEGATE

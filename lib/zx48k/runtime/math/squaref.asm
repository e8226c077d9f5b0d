; Float square: the value in A, E, D, C, B; value * value in A, E, D, C, B, as
; the ROM's calculator multiplies (one rounding, where "^" through the
; logarithm and the exponential rounds twice). A negative value goes to the
; power routine, which stops with "A Invalid argument" as "^" does; so do the
; overflows, with "6 Number too big".
; Destroys HL, F and the alternate registers.
#include once <arith/mulf.asm>
#include once <math/pow.asm>
.core.__SQUAREF:
    pop hl                      ; the value becomes the left operand, under the return address
    push bc
    push de
    push af
    push hl
    bit 7, e
    jp z, .core.__MULF
    ld a, 082h                  ; 2
    ld de, 0
    ld bc, 0
    jp .core.__POW

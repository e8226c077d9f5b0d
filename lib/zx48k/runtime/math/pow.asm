; Float power: the base on the stack under the return address (removed), the
; exponent in A, E, D, C, B; base ^ exponent in A, E, D, C, B. The ROM's
; calculator ("to-power") computes it as Sinclair BASIC's "^" does: 0 ^ 0 = 1,
; a negative base stops with "A Invalid argument".
; Destroys HL, F and the alternate registers.
#include once <fpcalc.asm>
.core.__POW:
    call .core.__FPCALC_TAKE2
    rst 28h
    defb 01h                    ; exchange: base below exponent
    defb 06h                    ; to-power
    defb 38h                    ; end-calc
    jp .core.__FPCALC_RESULT

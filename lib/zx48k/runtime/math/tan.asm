; TAN (radians); an odd multiple of PI/2 may stop with "6 Number too big" of the float in A, E, D, C, B; the result in A, E, D, C, B. The ROM's
; calculator ("tan") computes it, so the bytes are those Sinclair BASIC gets.
; Destroys HL, F and the alternate registers.
#include once <fpcalc.asm>
.core.TAN:
    call .core.ROM_STK_STORE
    rst 28h
    defb 21h                     ; tan
    defb 38h                    ; end-calc
    jp .core.__FPCALC_RESULT

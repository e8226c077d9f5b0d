; LN; an argument of 0 or below stops with "A Invalid argument" of the float in A, E, D, C, B; the result in A, E, D, C, B. The ROM's
; calculator ("ln") computes it, so the bytes are those Sinclair BASIC gets.
; Destroys HL, F and the alternate registers.
#include once <fpcalc.asm>
.core.LN:
    call .core.ROM_STK_STORE
    rst 28h
    defb 25h                     ; ln
    defb 38h                    ; end-calc
    jp .core.__FPCALC_RESULT

; ACS; an argument beyond -1 to 1 stops with "A Invalid argument" of the float in A, E, D, C, B; the result in A, E, D, C, B. The ROM's
; calculator ("acs") computes it, so the bytes are those Sinclair BASIC gets.
; Destroys HL, F and the alternate registers.
#include once <fpcalc.asm>
.core.ACOS:
    call .core.ROM_STK_STORE
    rst 28h
    defb 23h                     ; acs
    defb 38h                    ; end-calc
    jp .core.__FPCALC_RESULT

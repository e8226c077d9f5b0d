; Float division (left / right; a zero divisor stops with "6 Number too big"): the left operand on the stack under the return address (removed),
; the right one in A, E, D, C, B; the result in A, E, D, C, B. The ROM's
; calculator ("division") computes it, so the bytes are those Sinclair BASIC gets;
; an overflow stops the program with "6 Number too big" as BASIC does.
; Destroys HL, F and the alternate registers. About 1000-3500 T-states.
#include once <fpcalc.asm>
.core.__DIVF:
    call .core.__FPCALC_TAKE2
    rst 28h
    defb 01h                    ; exchange: left below right
    defb 05h                     ; division
    defb 38h                    ; end-calc
    jp .core.__FPCALC_RESULT

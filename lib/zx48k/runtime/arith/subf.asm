; Float subtraction (left - right): the left operand on the stack under the return address (removed),
; the right one in A, E, D, C, B; the result in A, E, D, C, B. The ROM's
; calculator ("subtract") computes it, so the bytes are those Sinclair BASIC gets;
; an overflow stops the program with "6 Number too big" as BASIC does.
; Destroys HL, F and the alternate registers. About 1000-3500 T-states; whole
; numbers below 32768 with a result that fits 16 bits about 350-1000.
#include once <fpcalc.asm>
#include once <arith/smallint_float.asm>
.core.__SUBF:
    ; Whole numbers below 32768 whose result fits 16 bits: exact in 16 bits.
    push bc
    push de
    push af
    call .core.__SMALLINT_OPERANDS
    jr c, .core.__SUBF_CALC
    sbc hl, de                  ; carry is clear
    jp po, .core.__SMALLINT_RESULT
.core.__SUBF_CALC:
    pop af
    pop de
    pop bc
    call .core.__FPCALC_TAKE2
    rst 28h
    defb 01h                    ; exchange: left below right
    defb 03h                     ; subtract
    defb 38h                    ; end-calc
    jp .core.__FPCALC_RESULT

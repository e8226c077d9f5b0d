; Float modulo, as the language defines MOD: r = left - right * q with q the
; quotient truncated toward zero (r has the sign of the left operand); when r
; is negative the result is (r + right) MOD right, taken the same way. The
; left operand on the stack under the return address (removed), the right one
; in A, E, D, C, B; the result in A, E, D, C, B. The ROM's calculator does the
; arithmetic; a zero divisor stops with "6 Number too big" as a division does.
; Uses the calculator memories 0 and 1. Destroys HL, F and the alternate
; registers. About 4000-9000 T-states.
#include once <fpcalc.asm>
.core.__MODF:
    call .core.__FPCALC_TAKE2
    rst 28h
    defb 0C0h                   ; st-mem-0: a
    defb 01h                    ; exchange
    defb 0C1h                   ; st-mem-1: b
    defb 05h                    ; division
    defb 3Ah                    ; truncate
    defb 0E1h                   ; get-mem-1
    defb 04h                    ; multiply
    defb 0E0h                   ; get-mem-0
    defb 01h                    ; exchange
    defb 03h                    ; subtract: r = a - q * b
    defb 38h                    ; end-calc
    call .core.__FPCALC_RESULT
    or a
    ret z
    bit 7, e
    ret z
    call .core.ROM_STK_STORE
    rst 28h
    defb 0E1h                   ; get-mem-1
    defb 0Fh                    ; addition: s = r + b
    defb 0C0h                   ; st-mem-0
    defb 0E1h                   ; get-mem-1
    defb 05h                    ; division
    defb 3Ah                    ; truncate
    defb 0E1h                   ; get-mem-1
    defb 04h                    ; multiply
    defb 0E0h                   ; get-mem-0
    defb 01h                    ; exchange
    defb 03h                    ; subtract: s - q * b
    defb 38h                    ; end-calc
    jp .core.__FPCALC_RESULT

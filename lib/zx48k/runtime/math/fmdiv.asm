; .core.__FM_DIVM: A, E, D, C, B := A..B / the float at HL, for the native
; maths functions (math/fmath.asm); a zero divisor stops with "6 Number too
; big". Destroys HL, F and the alternate registers.
#include once <iloadf.asm>
#include once <arith/divf.asm>
.core.__FM_DIVM:
    push bc
    push de
    push af
    call .core.__LOADF
    call .core.__DIVF
    ret

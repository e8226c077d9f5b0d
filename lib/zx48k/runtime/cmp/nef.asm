; A = 0FFh when left <> right, else 0, for floats: the left one on the stack
; under the return address (removed), the right one in A, E, D, C, B. Exact
; (no calculator, so no overflow). Destroys BC, DE, HL, F. About 200-350 T-states.
#include once <cmp/cmpf.asm>
.core.__NEF:
    call .core.__CMPF
    sub 1
    ccf
    sbc a, a
    jp .core.__CMPF_DROP

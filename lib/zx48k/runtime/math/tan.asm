; TAN (radians) of the float in A, E, D, C, B; the result in A, E, D, C, B: SIN
; divided by COS as the ROM calculator does, with its bytes; a cosine of 0
; stops with "6 Number too big".
; Destroys HL, F and the alternate registers. Cost: about 75000-95000 T-states.
#include once <math/sin.asm>
#include once <math/fmdiv.asm>
#include once <math/cos.asm>
.core.TAN:
    ld hl, .core.__TAN_X
    call .core.__STOREF
    call .core.SIN
    ld hl, .core.__TAN_SIN
    call .core.__STOREF
    ld hl, .core.__TAN_X
    call .core.__LOADF
    call .core.COS
    ld hl, .core.__TAN_X
    call .core.__STOREF
    ld hl, .core.__TAN_SIN
    call .core.__LOADF
    ld hl, .core.__TAN_X
    jp .core.__FM_DIVM

.core.__TAN_X:
    defs 5
.core.__TAN_SIN:
    defs 5

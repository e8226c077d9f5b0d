; COS (radians) of the float in A, E, D, C, B; the result in A, E, D, C, B.
; Native code taking the ROM calculator's steps, so the bytes are those
; Sinclair BASIC gets: the angle reduced to z as for SIN, then the sine of
; |z| - 1, turned round unless the reduction folded z back.
; Destroys HL, F and the alternate registers. Cost: about 35000-45000 T-states.
#include once <math/fmath.asm>
.core.COS:
    call .core.__FM_ARGT
    res 7, e
    ld hl, .core.__FM_ONE
    call .core.__FM_SUBM        ; |z| - 1
    ld l, a
    ld a, (.core.__FM_FOLD)
    or a
    ld a, l
    call z, .core.__FM_NEGATE
    jp .core.__FM_SIN_Z

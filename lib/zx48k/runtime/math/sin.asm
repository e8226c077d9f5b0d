; SIN (radians) of the float in A, E, D, C, B; the result in A, E, D, C, B.
; Native code taking the ROM calculator's steps, so the bytes are those
; Sinclair BASIC gets: the angle reduced to z from -1 to 1 (a quarter turn each
; unit), then z times the series of 6 terms in 2 z^2 - 1 (math/fmath.asm).
; Destroys HL, F and the alternate registers. Cost: about 35000-45000 T-states.
#include once <math/fmath.asm>
.core.SIN:
    call .core.__FM_ARGT
    jp .core.__FM_SIN_Z

; The float in A, E, D, C, B to the 16.16 fixed-point number in DE:HL
; (integer part in DE): trunc(x * 65536), wrapping modulo 2^32 like the
; integer casts (see ftou32reg.asm). Destroys A, BC and F.
; Cost: about 170 + 40 per byte shifted + 30 per bit.
#include once <ftou32reg.asm>
.core.__FTOF16REG:
    or a
    jp z, .core.__FTOU32REG_ZERO
    add a, 16
    jp nc, .core.__FTOU32REG_EXP
    jp .core.__FTOU32REG_ZERO   ; |x| * 65536 >= 2^111: no bit left below 2^32

; PRINT of the signed 32-bit number in DE:HL: "-" for a negative number, then
; the decimal digits of its magnitude, as Sinclair BASIC shows them.
; Destroys A, BC, DE, HL; keeps IX and the alternate registers.
#include once <printnum32.asm>
#include once <neg32.asm>
.core.__PRINTI32:
    bit 7, d
    jp z, .core.__PRINTNUM_U32
    ld a, '-'
    call .core.__PRINTNUM_CHAR
    call .core.__NEG32
    jp .core.__PRINTNUM_U32

; PRINT of the signed 16-bit number in HL: "-" for a negative number, then
; the decimal digits of its magnitude, as Sinclair BASIC shows them.
; Destroys A, BC, DE, HL; keeps IX and the alternate registers.
#include once <printnum.asm>
#include once <neg16.asm>
.core.__PRINTI16:
    bit 7, h
    jp z, .core.__PRINTNUM_U16
    ld a, '-'
    call .core.__PRINTNUM_CHAR
    call .core.__NEGHL
    jp .core.__PRINTNUM_U16

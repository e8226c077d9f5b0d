; PRINT of the signed 8-bit number in A: "-" for a negative number, then
; the decimal digits of its magnitude, as Sinclair BASIC shows them.
; Destroys A, BC, DE, HL; keeps IX and the alternate registers.
#include once <printnum.asm>

.core.__PRINTI8:
    or a
    jp p, .core.__PRINTNUM_U8
    neg
    push af
    ld a, '-'
    call .core.__PRINTNUM_CHAR
    pop af
    jp .core.__PRINTNUM_U8

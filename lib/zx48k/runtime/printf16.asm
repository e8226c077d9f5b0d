; PRINT of the 16.16 fixed-point number in DE:HL: the text PRINT shows for the
; same value as a float (every fixed-point value is exact as a float).
; Destroys A, BC, DE, HL, F and the alternate registers.
#include once <f16tofreg.asm>
#include once <printf.asm>
.core.__PRINTF16:
    call .core.__F16TOFREG
    jp .core.__PRINTF

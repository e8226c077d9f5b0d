; .core.__PISTORE32: stores DE:HL (DE the high word) into the 32-bit variable
; whose address is held in the frame slot at IX + BC (a parameter passed by
; reference). Destroys AF, BC, HL; keeps DE, IX, IY and the alternate set.
#include once <store32.asm>

.core.__PISTORE32:
    push hl
    push ix
    pop hl
    add hl, bc
    pop bc
    jp .core.__ISTORE32

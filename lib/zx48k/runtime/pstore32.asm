; .core.__PSTORE32: stores DE:HL (DE the high word) into the local or
; parameter in the frame slot at IX + BC. Destroys BC, HL; keeps DE, IX, IY
; and the alternate registers.
#include once <store32.asm>

.core.__PSTORE32:
    push hl
    push ix
    pop hl
    add hl, bc
    pop bc
    jp .core.__STORE32

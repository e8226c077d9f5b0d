; Stores the float in A, E, D, C, B (kept in the registers) into the local or
; parameter at IX + HL (HL is the frame offset). Destroys HL and F. 112 T-states.
#include once <storef.asm>
.core.__PSTOREF:
    push de
    push ix
    pop de
    add hl, de
    pop de
    jp .core.__STOREF

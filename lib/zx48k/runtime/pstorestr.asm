; .core.__PSTORE_STR: stores a copy of a string into the local or parameter
; string variable in the frame slot at IX + BC. In: BC = the slot's offset,
; DE = the string (not owned). Out: HL = the new string. Destroys AF, BC, DE;
; keeps IX, IY and the alternate registers.
#include once <storestr.asm>

.core.__PSTORE_STR:
    push ix
    pop hl
    add hl, bc
    jp .core.__STORE_STR

; .core.__PSTORE_STR2: stores a temporary string (owned; the variable takes it
; over) into the string variable in the frame slot at IX + BC. In: BC = the
; slot's offset, DE = the string. Out: HL = the string. Destroys AF, BC, DE;
; keeps IX, IY and the alternate registers.
#include once <storestr2.asm>

.core.__PSTORE_STR2:
    push ix
    pop hl
    add hl, bc
    jp .core.__STORE_STR2

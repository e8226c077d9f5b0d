; .core.__STATIC_ARRAY2_B2: as .core.__STATIC_ARRAY2_B1 for 2-byte elements
; (.core.__STATIC_ARRAY2_B2_L1: the second index counted from 1).
; In: DE = the first index less its lower bound, HL = the second dimension's
; element count, BC = the address of the data-address word; the second index
; under the return address (removed). Out: HL = the element. Destroys AF, BC,
; DE; keeps IX, IY and the alternate registers.
#include once <array/arraymul.asm>

.core.__STATIC_ARRAY2_B2_L1:
    call .core.__ARRAY_MUL
    dec hl
    jr .core.__STATIC_ARRAY2_B2_ADD
.core.__STATIC_ARRAY2_B2:
    call .core.__ARRAY_MUL
.core.__STATIC_ARRAY2_B2_ADD:
    pop de                        ; return address
    ex (sp), hl                   ; HL = the second index, [row]
    ex de, hl
    ex (sp), hl                   ; HL = row, [return]
    add hl, de
    add hl, hl
    ld a, (bc)
    ld e, a
    inc bc
    ld a, (bc)
    ld d, a
    add hl, de
    ret

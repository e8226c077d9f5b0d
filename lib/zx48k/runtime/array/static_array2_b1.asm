; .core.__STATIC_ARRAY2_B1: the address of an element of a two-dimensional
; array of bytes with constant bounds. In: DE = the first index less its lower
; bound, HL = the second dimension's element count, BC = the address of the
; word that holds the data address; under the return address the second index
; (removed), counted from 0, or from 1 for .core.__STATIC_ARRAY2_B1_L1.
; Out: HL = the element. Destroys AF, BC, DE; keeps IX, IY and the alternate
; registers. The row is count * first, one step per bit of the smaller factor.
#include once <array/arraymul.asm>

.core.__STATIC_ARRAY2_B1_L1:
    call .core.__ARRAY_MUL
    dec hl
    jr .core.__STATIC_ARRAY2_B1_ADD
.core.__STATIC_ARRAY2_B1:
    call .core.__ARRAY_MUL
.core.__STATIC_ARRAY2_B1_ADD:
    pop de                        ; return address
    ex (sp), hl                   ; HL = the second index, [row]
    ex de, hl
    ex (sp), hl                   ; HL = row, [return]
    add hl, de
    ld a, (bc)
    ld e, a
    inc bc
    ld a, (bc)
    ld d, a
    add hl, de
    ret

; .core.__STATIC_ARRAY1: the address of element DE (counted from 0) of an
; array of C-byte elements. In: DE = the element number, HL = the address of
; the word that holds the array's data address, C = the element size.
; Out: HL = the element. Sizes 1, 2, 4, 5 and 8 take shifts (under 150
; T-states); others one step per bit of the size. Destroys AF, DE; keeps BC,
; IX, IY and the alternate registers.
#include once <array/arraymul.asm>

.core.__STATIC_ARRAY1:
    push hl
    ex de, hl
    ld a, c
    call .core.__ARRAY_SCALE
    ex de, hl
    pop hl
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    add hl, de
    ret

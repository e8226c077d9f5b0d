; .core.__STATIC_ARRAY1_B2: the address of element DE (counted from 0) of an
; array of 2-byte elements. In: DE = the element number, HL = the address of
; the word that holds the array's data address. Out: HL = the element.
; Destroys AF, DE; keeps BC, IX, IY and the alternate registers. 52 T-states.
.core.__STATIC_ARRAY1_B2:
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    ex de, hl
    add hl, hl
    add hl, de
    ret

; .core.__STATIC_ARRAY1_B1: the address of element DE (counted from 0) of an
; array of bytes. In: DE = the element number, HL = the address of the word
; that holds the array's data address. Out: HL = the element. Destroys AF;
; keeps BC, DE, IX, IY and the alternate registers. 37 T-states.
.core.__STATIC_ARRAY1_B1:
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    add hl, de
    ret

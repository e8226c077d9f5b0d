; DE:HL = DE:HL XOR the 32-bit value on the stack below the return address
; (removed), bit by bit. Uses A, BC and the alternate BC.
.core.__BXOR32:
    exx
    pop bc
    exx
    pop bc
    ld a, l
    xor c
    ld l, a
    ld a, h
    xor b
    ld h, a
    pop bc
    ld a, e
    xor c
    ld e, a
    ld a, d
    xor b
    ld d, a
    exx
    push bc
    exx
    ret

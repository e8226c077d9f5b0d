; DE:HL = |DE:HL| as a signed 32-bit value; -2^31 stays -2^31. Uses A.
.core.__ABS32:
    bit 7, d
    ret z
    ld a, l
    cpl
    ld l, a
    ld a, h
    cpl
    ld h, a
    ld a, e
    cpl
    ld e, a
    ld a, d
    cpl
    ld d, a
    inc l
    ret nz
    inc h
    ret nz
    inc de
    ret

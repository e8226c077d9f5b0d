; HL = |HL| as a signed word; -32768 stays -32768. Uses A.
.core.__ABS16:
    bit 7, h
    ret z
    ld a, l
    cpl
    ld l, a
    ld a, h
    cpl
    ld h, a
    inc hl
    ret

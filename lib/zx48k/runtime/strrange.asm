; .core.__STR_RANGE: the part of a string that a slice (lower TO upper, both
; counted from 0) selects, following Sinclair BASIC with clamping: an upper
; index past the end stops at the end, a lower index above the upper gives
; nothing. A lower index of 32768 or more counts as a negative one (0); an
; upper index of 65535 (-1) selects nothing, 65534 means "to the end".
; In: HL = the string (0 is the empty string), BC = lower, DE = upper.
; Out: HL = the first byte, BC = the number of bytes, flag Z when there is
; none (BC = 0). Destroys AF, DE; keeps IX, IY and the alternate registers.
.core.__STR_RANGE:
    ld a, h
    or l
    jr z, .core.__STR_RANGE_NONE
    bit 7, b
    jr z, .core.__STR_RANGE_LOW
    ld bc, 0
.core.__STR_RANGE_LOW:
    inc de                        ; DE = the end, one past the upper index
    ld a, d
    or e
    jr z, .core.__STR_RANGE_NONE
    push hl
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a                       ; HL = the length
    or a
    sbc hl, de
    jr nc, .core.__STR_RANGE_END
    add hl, de
    ex de, hl                     ; the end is the length
.core.__STR_RANGE_END:
    ex de, hl                     ; HL = the end
    or a
    sbc hl, bc
    jr c, .core.__STR_RANGE_NONE1
    jr z, .core.__STR_RANGE_NONE1
    ex (sp), hl                   ; HL = the string, [count]
    inc hl
    inc hl
    add hl, bc
    pop bc
    ret
.core.__STR_RANGE_NONE1:
    pop hl
.core.__STR_RANGE_NONE:
    ld bc, 0
    xor a
    ret

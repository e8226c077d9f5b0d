; A, E, D, C, B = the float stored at the address in HL (a local or parameter
; whose address the caller has formed from IX). HL ends at its last byte.
; Destroys nothing else. 62 T-states.
.core.__PLOADF:
    ld a, (hl)
    inc hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    ld c, (hl)
    inc hl
    ld b, (hl)
    ret

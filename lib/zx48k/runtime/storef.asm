; Stores the float in A, E, D, C, B (kept in the registers) into memory.
;   .core.__STOREF:   at the address in HL.
;   .core.__ISTOREF:  at the address held in the word at HL.
;   .core.__PISTOREF: at the address held in the word at IX + HL (a parameter
;                     passed by reference; HL is its frame offset).
; Destroys HL and F. Cost: 66, 104, 150 T-states.
.core.__PISTOREF:
    push de
    push ix
    pop de
    add hl, de
    pop de
.core.__ISTOREF:
    push af
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    pop af
.core.__STOREF:
    ld (hl), a
    inc hl
    ld (hl), e
    inc hl
    ld (hl), d
    inc hl
    ld (hl), c
    inc hl
    ld (hl), b
    ret

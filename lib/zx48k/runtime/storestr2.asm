; .core.__STORE_STR2: stores a temporary string into a string variable, which
; takes it over. In: HL = the variable's address, DE = the string (owned).
; The variable's old string is freed. Out: HL = the string.
; .core.__PISTORE_STR2: the same for the variable whose address is stored in
; the frame slot at IX + BC (a parameter passed by reference).
; Both destroy AF, BC, DE and keep IX, IY and the alternate registers.
#include once <strfree.asm>

.core.__PISTORE_STR2:
    push ix
    pop hl
    add hl, bc
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
.core.__STORE_STR2:
    push de
    ld c, (hl)
    ld (hl), e
    inc hl
    ld b, (hl)
    ld (hl), d
    ld h, b
    ld l, c                       ; HL = the old string
    or a
    sbc hl, de
    add hl, de
    call nz, .core.__STR_FREE
    pop hl
    ret

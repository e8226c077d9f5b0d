; .core.__STORE_STR: stores a copy of a string into a string variable.
; In: HL = the variable's address, DE = the string (not owned: a literal or
; another variable's string, which stays as it is). The old string is freed
; after the copy is made, so a$ = a$ is safe. Out: HL = the new string.
; .core.__PISTORE_STR: the same for the variable whose address is stored in
; the frame slot at IX + BC (a parameter passed by reference).
; Both destroy AF, BC, DE and keep IX, IY and the alternate registers.
#include once <loadstr.asm>
#include once <storestr2.asm>

.core.__PISTORE_STR:
    push ix
    pop hl
    add hl, bc
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
.core.__STORE_STR:
    push hl
    ex de, hl
    call .core.__LOADSTR
    ex de, hl
    pop hl
    jp .core.__STORE_STR2

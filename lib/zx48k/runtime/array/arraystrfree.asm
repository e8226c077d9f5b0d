; .core.__ARRAYSTR_FREE_MEM: frees the strings of a string array and then its
; data block. In: HL = the element data, under the return address the number
; of elements (removed). Destroys AF, BC, DE, HL; keeps IX, IY and the
; alternate registers (it runs between the exx pairs of a function's exit).
#include once <mem/free.asm>
#include once <strfree.asm>

.core.__ARRAYSTR_FREE_MEM:
    pop de
    pop bc
    push de
    push hl                       ; [data][return]
.core.__ARRAYSTR_FREE_LOOP:
    ld a, b
    or c
    jr z, .core.__ARRAYSTR_FREE_DATA
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    push hl
    push bc
    ex de, hl
    call .core.__STR_FREE
    pop bc
    pop hl
    dec bc
    jr .core.__ARRAYSTR_FREE_LOOP
.core.__ARRAYSTR_FREE_DATA:
    pop hl
    jp .core.__MEM_FREE

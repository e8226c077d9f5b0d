; .core.STR_ARRAYCOPY: copies a string array element by element: each
; destination string is replaced by a copy of the source string.
; In: under the return address the element count, the source data address and
; the destination data address (the destination pushed first); removed.
; Destroys AF, BC, DE, HL; keeps IX, IY and the alternate registers.
#include once <storestr.asm>

.core.STR_ARRAYCOPY:
    pop hl
    pop bc                        ; count
    pop de                        ; source
    ex (sp), hl                   ; HL = destination, [return]
.core.STR_ARRAYCOPY_LOOP:
    ld a, b
    or c
    ret z
    push bc
    push de
    push hl
    ex de, hl
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = the source string
    pop hl
    push hl
    call .core.__STORE_STR
    pop hl
    pop de
    pop bc
    inc hl
    inc hl
    inc de
    inc de
    dec bc
    jr .core.STR_ARRAYCOPY_LOOP

; .core.__ASC: CODE of a string: the code of its first character, 0 for the
; empty string. In: HL = the string (0 is the empty string), A = 1 when it is
; a temporary to free, 0 when not. Out: A = the code. Destroys BC, DE, HL and
; the flags; keeps IX, IY and the alternate registers.
#include once <strfree.asm>

.core.__ASC:
    ld c, a
    ld b, 0
    ld a, h
    or l
    jr z, .core.__ASC_DONE
    push hl
    ld a, (hl)
    inc hl
    or (hl)
    jr z, .core.__ASC_EMPTY
    inc hl
    ld b, (hl)
.core.__ASC_EMPTY:
    pop hl
    ld a, c
    or a
    jr z, .core.__ASC_DONE
    push bc
    call .core.__STR_FREE
    pop bc
.core.__ASC_DONE:
    ld a, b
    ret

; .core.__STRSLICE: a$(lower TO upper) as a new string (see strrange.asm for
; how the indexes, counted from 0, are clamped).
; In: on the stack under the return address the upper index, then the lower
; index, then the string (0 is the empty string); A = 1 when the string is a
; temporary to free afterwards, 0 when not. The three words are removed.
; Out: HL = the new string, 0 when it is empty or the heap has no room.
; Destroys AF, BC, DE; keeps IX, IY and the alternate registers.
; About 21 T-states per byte + 500.
#include once <strrange.asm>
#include once <strnew.asm>
#include once <strfree.asm>

.core.__STRSLICE:
    pop hl                        ; return address
    pop de                        ; upper
    pop bc                        ; lower
    ex (sp), hl                   ; HL = the string, [return]
    push hl
    push af                       ; [flag][string][return]
    call .core.__STR_RANGE
    jr z, .core.__STRSLICE_EMPTY
    push hl
    call .core.__STR_NEW
    ld a, h
    or l
    jr z, .core.__STRSLICE_NONE
    ex (sp), hl
    ldir
    pop hl
    jr .core.__STRSLICE_FREE
.core.__STRSLICE_NONE:
    pop bc
.core.__STRSLICE_EMPTY:
    ld hl, 0
.core.__STRSLICE_FREE:
    pop af
    ex (sp), hl                   ; HL = the source, [result][return]
    or a
    call nz, .core.__STR_FREE
    pop hl
    ret

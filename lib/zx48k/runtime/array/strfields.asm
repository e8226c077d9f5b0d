; The string fields of a record array, one field of every element: `count`
; string words, `stride` (the record size) bytes apart.
; .core.__STR_FIELDS_FREE: frees each string (before the elements are
; overwritten).
; .core.__STR_FIELDS_COPY: replaces each string by a copy of its own (after
; the elements were copied from another array, whose strings they name); an
; empty string, or one the heap has no room for, becomes 0.
; In: under the return address the stride, the count and the address of the
; first element's string word (pushed first); removed.
; Destroys AF, BC, DE, HL; keeps IX, IY and the alternate registers.
; Cost: about 90 T-states per element plus the freeing or copying.
#include once <loadstr.asm>
#include once <strfree.asm>

.core.__STR_FIELDS_FREE:
    scf                           ; carry: free
    jr .core.__STR_FIELDS_WALK
.core.__STR_FIELDS_COPY:
    or a                          ; no carry: copy
.core.__STR_FIELDS_WALK:
    pop hl
    pop de                        ; stride
    pop bc                        ; count
    ex (sp), hl                   ; HL = the first string word, [return]
    push af                       ; [what to do][return]
.core.__STR_FIELDS_LOOP:
    ld a, b
    or c
    jr z, .core.__STR_FIELDS_DONE
    pop af
    push af
    push bc
    push de
    push hl                       ; [word][stride][count][what to do][return]
    ld e, (hl)
    inc hl
    ld d, (hl)
    ex de, hl                     ; HL = the string, DE = the word's high byte
    jr c, .core.__STR_FIELDS_RELEASE
    push de
    call .core.__LOADSTR
    pop de
    ex de, hl
    ld (hl), d
    dec hl
    ld (hl), e
    jr .core.__STR_FIELDS_NEXT
.core.__STR_FIELDS_RELEASE:
    call .core.__STR_FREE
.core.__STR_FIELDS_NEXT:
    pop hl
    pop de
    pop bc
    add hl, de
    dec bc
    jr .core.__STR_FIELDS_LOOP
.core.__STR_FIELDS_DONE:
    pop af
    ret

; STR$ of the float in A, E, D, C, B: HL = a new string (its length word, then
; the characters) holding exactly the text PRINT shows for the value, or 0
; when the heap has no room. Destroys A, BC, DE, F and the alternate registers.
#include once <fptotext.asm>
#include once <mem/calloc.asm>
.core.__STR_FAST:
    call .core.__FPTOTEXT
    push hl
    push bc
    ld c, b
    ld b, 0
    inc bc
    inc bc
    call .core.__MEM_CALLOC
    pop bc
    pop de
    ld a, h
    or l
    ret z
    push hl
    ld (hl), b
    inc hl
    ld (hl), 0
    inc hl
    ex de, hl
    ld c, b
    ld b, 0
    ldir
    pop hl
    ret

; STR$ of the float in A, E, D, C, B: HL = a new string (its length word, then
; the characters) holding exactly the text PRINT shows for the value, or 0
; when the heap has no room. Destroys A, BC, DE, F and the alternate registers.
; Cost: that of the text (fptotext.asm) plus the allocation, plus 21 T-states
; a character.
#include once <fptotext.asm>
#include once <strnew.asm>
.core.__STR_FAST:
    call .core.__FPTOTEXT
    ld c, b
    ld b, 0
    call .core.__STR_NEW
    ld a, h
    or l
    ret z
    push hl
    ld hl, .core.__FPTOTEXT_BUF
    ldir
    pop hl
    ret

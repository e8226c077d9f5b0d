; VAL: the number that a string spells, read as the compiler reads VAL of a
; constant text: a numeric expression (see valexpr.asm), or else a number as
; valtext.asm reads it; any other text gives 0.
; In: HL = the string (its length word, then the characters; 0 for no string),
; A = 1 when the string is a temporary that VAL frees, 0 otherwise.
; Out: the float in A, E, D, C, B. Destroys HL, F and the alternate registers.
#include once <valtext.asm>
#include once <valexpr.asm>
#include once <strfree.asm>
.core.VAL:
    push hl
    push af
    ld a, h
    or l
    jr z, .core.VAL_NONE
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl
    push hl
    push bc
    call .core.__VAL_EXPR
    jr c, .core.VAL_PLAIN
    pop hl
    pop hl
    jr .core.VAL_DONE
.core.VAL_PLAIN:
    pop bc                      ; not an expression: the text as one number
    pop hl
    call .core.__VAL_TEXT
    jr .core.VAL_DONE
.core.VAL_NONE:
    xor a
    ld e, a
    ld d, a
    ld c, a
    ld b, a
.core.VAL_DONE:
    ld h, a
    pop af
    or a
    ld a, h
    pop hl
    ret z
    push af
    push bc
    push de
    call .core.__STR_FREE
    pop de
    pop bc
    pop af
    ret

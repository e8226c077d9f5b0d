; .core.__ADDSTR: concatenation. In: HL = the left string, DE = the right one
; (0 is the empty string; neither is freed). Out: HL = a new string holding
; both, or 0 when the result is empty, longer than 65533 bytes or the heap has
; no room. Destroys AF, BC, DE; keeps IX, IY and the alternate registers.
; About 21 T-states per byte + 450.
#include once <strlen.asm>
#include once <strnew.asm>

.core.__ADDSTR:
    push de                       ; [right]
    push hl                       ; [left][right]
    call .core.__STRLEN
    ex de, hl                     ; DE = left length, HL = right
    call .core.__STRLEN
    push hl                       ; [right length][left][right]
    add hl, de
    jr c, .core.__ADDSTR_NONE
    ld b, h
    ld c, l
    call .core.__STR_NEW          ; HL = the result, DE = its first byte
    ld a, h
    or l
    jr z, .core.__ADDSTR_NONE
    pop bc                        ; right length
    ex (sp), hl                   ; HL = left, [result][right]
    push bc
    ld a, h
    or l
    jr z, .core.__ADDSTR_RIGHT
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl
    ld a, b
    or c
    jr z, .core.__ADDSTR_RIGHT
    ldir
.core.__ADDSTR_RIGHT:
    pop bc
    pop hl
    ex (sp), hl                   ; HL = right, [result]
    ld a, b
    or c
    jr z, .core.__ADDSTR_DONE
    inc hl
    inc hl
    ldir
.core.__ADDSTR_DONE:
    pop hl
    ret
.core.__ADDSTR_NONE:
    pop hl
    pop hl
    pop hl
    ld hl, 0
    ret

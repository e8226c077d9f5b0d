; .core.CHR: CHR$ of one or more codes as a new string.
; In: HL = the number of codes n; on the stack under the return address n
; words, each with a code in its high byte (pushed with "push af"), the first
; character on top. The n words are removed. Out: HL = the string, 0 when n is
; 0 or the heap has no room. Destroys AF, BC, DE; keeps IX, IY and the
; alternate registers.
#include once <strnew.asm>

.core.CHR:
    push hl                       ; [n][return][codes]
    ld b, h
    ld c, l
    call .core.__STR_NEW
    push hl                       ; [string][n][return][codes]
    ld a, h
    or l
    jr z, .core.CHR_DROP
    ld hl, 7
    add hl, sp                    ; the first code
.core.CHR_COPY:
    ld a, (hl)
    ld (de), a
    inc de
    inc hl
    inc hl
    dec bc
    ld a, b
    or c
    jr nz, .core.CHR_COPY
.core.CHR_DROP:
    pop de                        ; the string
    pop bc                        ; n
    pop hl                        ; return address
.core.CHR_SKIP:
    ld a, b
    or c
    jr z, .core.CHR_DONE
    inc sp
    inc sp
    dec bc
    jr .core.CHR_SKIP
.core.CHR_DONE:
    push hl
    ex de, hl
    ret

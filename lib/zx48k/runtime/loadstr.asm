; .core.__LOADSTR: a copy of a string. In: HL = the string (0 is the empty
; string). Out: HL = the copy, a new heap block; 0 for an empty string or when
; the heap has no room. Destroys AF, BC, DE. About 21 T-states per byte + 300.
; .core.__ILOADSTR: the same for the string whose address is stored at HL.
; Both keep IX, IY and the alternate registers.
#include once <strnew.asm>

.core.__ILOADSTR:
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
.core.__LOADSTR:
    ld a, h
    or l
    ret z
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl
    push hl                       ; the bytes to copy
    call .core.__STR_NEW
    ld a, h
    or l
    jr z, .core.__LOADSTR_NONE
    ex (sp), hl
    ldir
    pop hl
    ret
.core.__LOADSTR_NONE:
    pop bc
    ret

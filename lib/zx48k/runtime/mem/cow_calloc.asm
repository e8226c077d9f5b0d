; .core.__COW_CALLOC: a cleared block that several owners may share, with its
; reference count in the byte before it (1: one owner; 255: never freed, as
; for string literals).
; In: BC = bytes wanted. Out: HL = the block (count 1, bytes 0), or 0 when the
; heap has no room. Destroys AF, BC, DE; keeps IX, IY and the alternate set.
#include once <mem/calloc.asm>

.core.__COW_CALLOC:
    inc bc
    ld a, b
    or c
    jr z, .core.__COW_CALLOC_NONE ; 65535 bytes and a count do not fit
    call .core.__MEM_CALLOC
    ld a, h
    or l
    ret z
    ld (hl), 1
    inc hl
    ret
.core.__COW_CALLOC_NONE:
    ld h, a
    ld l, a
    ret

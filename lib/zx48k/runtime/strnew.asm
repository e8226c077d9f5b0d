; .core.__STR_NEW: a new string block of a given length (shared by the string
; routines). In: BC = the length. Out: HL = the string (its length word set,
; bytes not yet written) and DE = its first byte; HL = 0 for length 0, for a
; length no block can hold, and when the heap has no room. Keeps BC; destroys
; AF. Keeps IX, IY and the alternate registers.
; With copy-on-write strings (__TESSALY_QVC_COW_STRINGS__) the block starts
; with the string's reference count, 1.
#include once <mem/alloc.asm>

.core.__STR_NEW:
    ld a, b
    or c
    jr z, .core.__STR_NEW_NONE
#ifdef __TESSALY_QVC_COW_STRINGS__
    ld hl, 3
#else
    ld hl, 2
#endif
    add hl, bc
    jr c, .core.__STR_NEW_NONE
    push bc
    ld b, h
    ld c, l
    call .core.__MEM_ALLOC
    pop bc
    ld a, h
    or l
    ret z
#ifdef __TESSALY_QVC_COW_STRINGS__
    ld (hl), 1
    inc hl
#endif
    ld (hl), c
    inc hl
    ld (hl), b
    ld d, h
    ld e, l
    inc de
    dec hl
    ret
.core.__STR_NEW_NONE:
    ld hl, 0
    ret

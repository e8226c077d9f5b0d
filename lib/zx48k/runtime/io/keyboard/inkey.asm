; INKEY$: the key held now as a one-character string, or "" (see
; io/keyboard/keyscan.asm for the characters, Sinclair BASIC's).
; In: nothing. Out: HL = a new heap string (length 1, then the character), or
; 0 (the empty string) when no key is held or the heap is full.
; Destroys AF, BC, DE. Cost: about 1000 T-states with the allocation.
#include once <io/keyboard/keyscan.asm>
#include once <mem/alloc.asm>

.core.INKEY:
    call .core.__KEYSCAN
    ld hl, 0
    or a
    ret z
    push af
    ld bc, 3
    call .core.__MEM_ALLOC
    pop af
    ld e, a
    ld a, h
    or l
    ret z
    ld (hl), 1
    inc hl
    ld (hl), 0
    inc hl
    ld (hl), e
    dec hl
    dec hl
    ret

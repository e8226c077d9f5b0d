; .core.__COW_FREE: gives up one reference to a shared block.
; In: HL = a block from .core.__COW_CALLOC, or 0 (nothing happens). The count
; goes down by one; at 0 the block is freed. A count of 255 (a literal) or 0
; is left alone. Destroys AF, BC, DE, HL; keeps IX, IY and the alternate
; registers (it runs between the exx pairs of a function's exit).
#include once <mem/free.asm>

.core.__COW_FREE:
    ld a, h
    or l
    ret z
    dec hl
    ld a, (hl)
    inc a
    ret z                         ; 255: never freed
    sub 2
    ret c                         ; 0: not a live block
    ld (hl), a
    ret nz
    jp .core.__MEM_FREE           ; the count byte starts the heap block

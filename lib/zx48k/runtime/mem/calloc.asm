; .core.__MEM_CALLOC: a cleared heap block.
; In: BC = bytes wanted. Out: HL = the block with its BC bytes set to 0, or 0
; when the heap has no room (report "4 Out of memory" with __MEMORY_CHECK__).
; Destroys AF, BC, DE; keeps IX, IY and the alternate registers.
; Cost: .core.__MEM_ALLOC plus about 21 T-states per byte.
#include once <mem/alloc.asm>

.core.__MEM_CALLOC:
    push bc
    call .core.__MEM_ALLOC
    pop bc
    ld a, h
    or l
    ret z
    ld a, b
    or c
    ret z
    push hl
    ld (hl), 0
    dec bc
    ld a, b
    or c
    jr z, .core.__MEM_CALLOC_DONE
    ld d, h
    ld e, l
    inc de
    ldir
.core.__MEM_CALLOC_DONE:
    pop hl
    ret

; .core.__ALLOC_LOCAL_RECORD: gives a local record variable its block: a
; cleared copy-on-write block (reference count 1) whose address goes into the
; frame slot at IX + HL. In: HL = the slot's offset (negative), BC = the
; record's size. When the heap has no room the slot holds 0.
; Destroys AF, BC, DE, HL; keeps IX, IY and the alternate registers.
#include once <mem/cow_calloc.asm>

.core.__ALLOC_LOCAL_RECORD:
    push ix
    pop de
    add hl, de
    push hl
    call .core.__COW_CALLOC
    ex de, hl
    pop hl
    ld (hl), e
    inc hl
    ld (hl), d
    ret

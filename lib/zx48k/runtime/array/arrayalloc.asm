; Local arrays: the descriptor in the function's frame and the element data
; on the heap, cleared or copied from the initial data.
; In (all four): HL = the descriptor's offset from IX (negative), DE = the
; dimension block (in the program's data), BC = the element data's size in
; bytes. The descriptor gets the dimension block, the data address and the
; bound-table words.
; .core.__ALLOC_LOCAL_ARRAY: no bound tables (the lower-bound word is 0).
; .core.__ALLOC_LOCAL_ARRAY_WITH_BOUNDS: under the return address the
;   lower-bound table's address and then the upper-bound table's (removed);
;   the upper-bound word is written only when that address is not 0, as a
;   descriptor without it has no room for it.
; .core.__ALLOC_INITIALIZED_LOCAL_ARRAY: under the return address the initial
;   data's address (removed), copied into the new data.
; .core.__ALLOC_INITIALIZED_LOCAL_ARRAY_WITH_BOUNDS: the initial data's
;   address on top, then the two table addresses (all removed).
; When the heap has no room the data address is 0 and nothing is copied.
; Destroy AF, BC, DE, HL; keep IX, IY and the alternate registers.
#include once <mem/calloc.asm>

.core.__ALLOC_LOCAL_ARRAY:
    call .core.__ALLOC_LOCAL_CORE
.core.__ALLOC_LOCAL_NO_LOW:
    ld (hl), 0
    inc hl
    ld (hl), 0
    ret

.core.__ALLOC_LOCAL_ARRAY_WITH_BOUNDS:
    call .core.__ALLOC_LOCAL_CORE
    ex de, hl
    ld hl, 2
    add hl, sp                    ; the lower-bound table's word
    call .core.__ALLOC_LOCAL_TABLES
    pop hl
    pop de
    pop de
    jp (hl)

.core.__ALLOC_INITIALIZED_LOCAL_ARRAY:
    call .core.__ALLOC_LOCAL_CORE
    call .core.__ALLOC_LOCAL_NO_LOW
    pop hl
    ex (sp), hl                   ; HL = the initial data, [return]
    jr .core.__ALLOC_LOCAL_COPY

.core.__ALLOC_INITIALIZED_LOCAL_ARRAY_WITH_BOUNDS:
    call .core.__ALLOC_LOCAL_CORE
    push de
    push bc                       ; [size][data][return][initial][lower][upper]
    ex de, hl
    ld hl, 8
    add hl, sp
    call .core.__ALLOC_LOCAL_TABLES
    pop bc
    pop de
    pop hl
    ex (sp), hl                   ; HL = the initial data, [return][lower][upper]
    call .core.__ALLOC_LOCAL_COPY
    pop hl
    pop de
    pop de
    jp (hl)

; HL = the initial data, DE = the new data, BC = the size.
.core.__ALLOC_LOCAL_COPY:
    ld a, d
    or e
    ret z
    ld a, b
    or c
    ret z
    ldir
    ret

; DE = the descriptor's lower-bound word, HL = the two table addresses on the stack.
.core.__ALLOC_LOCAL_TABLES:
    ldi
    ldi
    ld a, (hl)
    inc hl
    or (hl)
    ret z
    dec hl
    ldi
    ldi
    ret

; HL = offset, DE = dimension block, BC = size: writes the first two words.
; Out: HL = the descriptor's lower-bound word, DE = the data, BC = the size.
.core.__ALLOC_LOCAL_CORE:
    push de
    push ix
    pop de
    add hl, de
    pop de
    ld (hl), e
    inc hl
    ld (hl), d
    inc hl
    push hl
    push bc
    call .core.__MEM_CALLOC
    pop bc
    ex de, hl
    pop hl
    ld (hl), e
    inc hl
    ld (hl), d
    inc hl
    ret

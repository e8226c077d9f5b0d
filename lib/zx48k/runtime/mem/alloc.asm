; The heap allocator: first fit over a free list kept in address order, with
; neighbouring free blocks joined when a block is freed.
;
; Layout: the heap's first word (at .core.MARVEN_MEM_HEAP) points to the first
; free block, or is 0. Every block, free or in use, starts with a word that
; holds the number of bytes after it (its capacity, at least 2); a free
; block's next word links to the next free block (0 ends the list). A block in
; use is handed out as the address just past that word, so the word below a
; block's address is always its capacity: at least what was asked for, at
; most 3 bytes more.
;
; .core.__MEM_INIT (run once by the program frame): makes the whole heap one
;   free block. Destroys AF, DE, HL.
; .core.__MEM_ALLOC: BC = bytes wanted. HL = the block (not cleared), or 0 when
;   no free block is large enough. Destroys AF, BC, DE. A fit is cut from the
;   end of the free block, so the list needs no relinking. About 70 T-states
;   per free block passed over, plus 150.
; With __MEMORY_CHECK__ defined, running out of memory stops the program with
; report "4 Out of memory" instead of returning 0.
; Keeps IX, IY and the alternate registers.
#init ".core.__MEM_INIT"

.core.__MEM_INIT:
    ld hl, .core.MARVEN_MEM_HEAP + 2
    ld (.core.MARVEN_MEM_HEAP), hl
    ld de, .core.MARVEN_HEAP_SIZE - 4
    ld (hl), e
    inc hl
    ld (hl), d
    inc hl
    xor a
    ld (hl), a
    inc hl
    ld (hl), a
    ret

.core.__MEM_ALLOC:
    ld a, b
    or a
    jr nz, .core.__MEM_ALLOC_SIZED
    ld a, c
    cp 2
    jr nc, .core.__MEM_ALLOC_SIZED
    ld c, 2                       ; room for the link once the block is free
.core.__MEM_ALLOC_SIZED:
    ld hl, .core.MARVEN_MEM_HEAP  ; HL = the link to follow
.core.__MEM_ALLOC_LOOP:
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = next free block
    ld a, d
    or e
    jp z, .core.__MEM_ALLOC_FAIL
    dec hl
    push hl                       ; the link that leads to it
    ex de, hl
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = its capacity
    push hl                       ; block + 1
    ex de, hl
    or a
    sbc hl, bc                    ; HL = capacity - wanted
    jr nc, .core.__MEM_ALLOC_FOUND
    pop hl
    inc hl                        ; block + 2: its own link
    pop de
    jr .core.__MEM_ALLOC_LOOP

.core.__MEM_ALLOC_FOUND:
    pop de                        ; block + 1
    ld a, h
    or a
    jr nz, .core.__MEM_ALLOC_SPLIT
    ld a, l
    cp 4
    jr nc, .core.__MEM_ALLOC_SPLIT
    ; Too little left for a free block: hand out the whole block.
    ex de, hl
    inc hl                        ; block + 2
    pop de                        ; the link
    ldi
    ldi                           ; link = this block's next
    dec hl
    dec hl                        ; block + 2
    ret

.core.__MEM_ALLOC_SPLIT:          ; HL = capacity - wanted (4 or more)
    pop af                        ; drop the link
    dec hl
    dec hl                        ; what stays free, less the new block's word
    ex de, hl                     ; HL = block + 1, DE = the capacity left free
    ld (hl), d
    dec hl
    ld (hl), e
    inc hl
    inc hl
    add hl, de                    ; HL = the new block at the free block's end
    ld (hl), c
    inc hl
    ld (hl), b
    inc hl
    ret

.core.__MEM_ALLOC_FAIL:
#ifdef __MEMORY_CHECK__
    rst 8
    defb 3                        ; "4 Out of memory"
#else
    ld hl, 0
    ret
#endif

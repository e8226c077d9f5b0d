; The heap allocator: first fit over a free list kept in address order, with
; neighbouring free blocks joined when a block is freed.
;
; Layout: the heap's first word (at .core.MARVEN_MEM_HEAP) points to the first
; free block, or is 0. Every block, free or in use, starts with its size in
; bytes (header included, at least 4); a free block's next word links to the
; next free block (0 ends the list). A block in use is handed out as the
; address just past its size word.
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
    ld de, .core.MARVEN_HEAP_SIZE - 2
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
    ld hl, 2
    add hl, bc
    jp c, .core.__MEM_ALLOC_FAIL  ; no block can hold 64 KiB
    ld a, h
    or a
    jr nz, .core.__MEM_ALLOC_SIZED
    ld a, l
    cp 4
    jr nc, .core.__MEM_ALLOC_SIZED
    ld l, 4                       ; a free block needs room for its link
.core.__MEM_ALLOC_SIZED:
    ld b, h
    ld c, l                       ; BC = block size needed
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
    ld d, (hl)                    ; DE = its size
    push hl                       ; block + 1
    ex de, hl
    or a
    sbc hl, bc                    ; HL = what would be left over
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

.core.__MEM_ALLOC_SPLIT:
    pop af                        ; drop the link
    ex de, hl                     ; HL = block + 1, DE = the size that stays free
    ld (hl), d
    dec hl
    ld (hl), e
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

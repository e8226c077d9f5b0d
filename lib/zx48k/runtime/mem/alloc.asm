; The heap allocator: first fit over a free list kept in address order, with
; neighbouring free blocks joined when a block is freed.
;
; Layout: the heap's first word (at .core.MARVEN_MEM_HEAP) points to the first
; free block, or is 0. Blocks follow it, each a multiple of 4 bytes long. A
; block starts with a word: for a block in use, the number of bytes that were
; asked for (so the word just below a block's address is its exact size, which
; REDIM PRESERVE relies on); the block's length is that number plus the word,
; rounded up to 4. For a free block the word is its length less 2, and the
; next word links to the next free block (0 ends the list). A block in use is
; handed out as the address just past its word.
;
; .core.__MEM_INIT (run once by the program frame): makes the whole heap one
;   free block. Destroys AF, DE, HL.
; .core.__MEM_ALLOC: BC = bytes wanted. HL = the block (not cleared), or 0 when
;   no free block is large enough. Destroys AF, BC, DE. A fit is cut from the
;   end of the free block, so the list needs no relinking. About 70 T-states
;   per free block passed over, plus 200.
; With __MEMORY_CHECK__ defined, running out of memory stops the program with
; report "4 Out of memory" instead of returning 0.
; Keeps IX, IY and the alternate registers.
#init ".core.__MEM_INIT"

.core.__MEM_INIT:
    ld hl, .core.MARVEN_MEM_HEAP + 2
    ld (.core.MARVEN_MEM_HEAP), hl
    ld de, .core.MARVEN_HEAP_SIZE - 2
    ld a, e
    and 0FCh
    ld e, a
    dec de
    dec de                        ; the whole heap after the list head, in 4s, less 2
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
    ld hl, 5
    add hl, bc
    jp c, .core.__MEM_ALLOC_FAIL  ; no block can hold 64 KiB
    push bc                       ; [wanted]
    ld a, l
    and 0FCh
    ld l, a
    dec hl
    dec hl
    ld b, h
    ld c, l                       ; BC = the length needed, less 2
    ld hl, .core.MARVEN_MEM_HEAP  ; HL = the link to follow
.core.__MEM_ALLOC_LOOP:
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = next free block
    ld a, d
    or e
    jr z, .core.__MEM_ALLOC_NONE
    dec hl
    push hl                       ; the link that leads to it
    ex de, hl
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = its length less 2
    push hl                       ; block + 1
    ex de, hl
    or a
    sbc hl, bc                    ; HL = what would stay free (a multiple of 4)
    jr nc, .core.__MEM_ALLOC_FOUND
    pop hl
    inc hl                        ; block + 2: its own link
    pop de
    jr .core.__MEM_ALLOC_LOOP

.core.__MEM_ALLOC_FOUND:          ; [block + 1][link][wanted]
    pop de                        ; block + 1
    ld a, h
    or l
    jr nz, .core.__MEM_ALLOC_SPLIT
    ; An exact fit: unlink the whole block.
    ex de, hl
    inc hl                        ; block + 2
    pop de                        ; the link
    ldi
    ldi                           ; link = this block's next
    dec hl
    dec hl
    dec hl                        ; block + 1
    pop de
    ld (hl), d
    dec hl
    ld (hl), e                    ; the size asked for
    inc hl
    inc hl
    ret

.core.__MEM_ALLOC_SPLIT:          ; HL = what stays free (4 or more)
    pop af                        ; drop the link
    dec hl
    dec hl                        ; its length less 2
    ex de, hl                     ; HL = block + 1, DE = that
    ld (hl), d
    dec hl
    ld (hl), e
    inc hl
    inc hl
    add hl, de                    ; HL = the new block at the free block's end
    pop de
    ld (hl), e
    inc hl
    ld (hl), d                    ; the size asked for
    inc hl
    ret

.core.__MEM_ALLOC_NONE:
    pop bc
.core.__MEM_ALLOC_FAIL:
#ifdef __MEMORY_CHECK__
    rst 8
    defb 3                        ; "4 Out of memory"
#else
    ld hl, 0
    ret
#endif

; .core.__MEM_FREE: gives a heap block back.
; In: HL = a block from .core.__MEM_ALLOC / .core.__MEM_CALLOC, or 0 (nothing
; happens). See alloc.asm for the layout. Destroys AF, BC, DE, HL; keeps IX,
; IY and the alternate registers (it runs between the exx pairs of a
; function's exit).
; The block goes into the address-ordered free list and is joined with a free
; neighbour on either side. An address that is not a block's place in the
; heap, a block that is already free, and a block whose length does not fit
; between its free neighbours are left alone, so a stray free never damages
; other blocks.
; Cost: about 60 T-states per free block below it in the list, plus 600 (1100
; when it joins a neighbour).
#include once <mem/alloc.asm>

.core.__MEM_FREE:
    ld a, h
    or l
    ret z
    dec hl
    dec hl                        ; HL = the block
    ld d, h
    ld e, l                       ; DE = the block
    ld bc, .core.MARVEN_MEM_HEAP + 2
    or a
    sbc hl, bc
    ret c                         ; below the heap
    ld a, l
    and 3
    ret nz                        ; blocks lie 4 bytes apart
    ld bc, .core.MARVEN_HEAP_SIZE - 5
    sbc hl, bc
    ret nc                        ; no room for a block there
    ex de, hl                     ; HL = the block
    call .core.__MEM_FREE_LENGTH  ; BC = its length
    ex de, hl                     ; DE = the block
    ld h, b
    ld l, c
    add hl, de                    ; HL = its end
    ret c
    push hl                       ; [end]
    ld bc, .core.MARVEN_MEM_HEAP + .core.MARVEN_HEAP_SIZE + 1
    or a
    sbc hl, bc
    jp nc, .core.__MEM_FREE_BAD1  ; runs past the heap
    ld hl, .core.MARVEN_MEM_HEAP  ; HL = the link to follow
.core.__MEM_FREE_WALK:
    ld c, (hl)
    inc hl
    ld b, (hl)
    dec hl                        ; BC = next free block
    ld a, b
    or c
    jr z, .core.__MEM_FREE_PLACE
    ld a, c
    sub e
    ld a, b
    sbc a, d
    jr nc, .core.__MEM_FREE_PLACE ; the first free block at or above ours
    ld h, b
    ld l, c
    inc hl
    inc hl
    jr .core.__MEM_FREE_WALK

.core.__MEM_FREE_PLACE:           ; HL = link, BC = next or 0, DE = block, [end]
    ex (sp), hl                   ; HL = end, [link]
    ld a, b
    or c
    jr z, .core.__MEM_FREE_PREV
    ld a, c
    sub l
    ld a, b
    sbc a, h
    jp c, .core.__MEM_FREE_BAD1   ; overlaps the next free block (or is it)
.core.__MEM_FREE_PREV:
    pop hl                        ; HL = link
    push hl
    push bc                       ; [next][link]
    ld bc, .core.MARVEN_MEM_HEAP
    or a
    sbc hl, bc
    jr z, .core.__MEM_FREE_LINK   ; the list head: no free block below
    add hl, bc
    dec hl
    dec hl                        ; HL = the free block below
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl
    add hl, bc                    ; its end
    ld a, e
    sub l
    ld a, d
    sbc a, h
    jp c, .core.__MEM_FREE_BAD2   ; our block lies inside it
    ld a, e
    cp l
    jr nz, .core.__MEM_FREE_LINK
    ld a, d
    cp h
    jr nz, .core.__MEM_FREE_LINK
    ; The free block below ends where ours starts: it takes ours in (its link
    ; already leads to the next free block), then perhaps that one too.
    pop bc
    pop hl                        ; the link in the block below
    dec hl
    dec hl
    push hl
    ex de, hl
    call .core.__MEM_FREE_LENGTH  ; BC = our length
    pop hl
    ld a, (hl)
    add a, c
    ld (hl), a
    inc hl
    ld a, (hl)
    adc a, b
    ld (hl), a
    dec hl
    jr .core.__MEM_FREE_JOIN
.core.__MEM_FREE_LINK:
    ex de, hl                     ; HL = the block
    call .core.__MEM_FREE_LENGTH
    dec bc
    dec bc
    ld (hl), c
    inc hl
    ld (hl), b                    ; now the word of a free block
    dec hl
    ex de, hl                     ; DE = the block
    pop bc                        ; BC = next
    pop hl                        ; HL = link, []
    ld (hl), e
    inc hl
    ld (hl), d                    ; link -> block
    ex de, hl                     ; HL = block
    inc hl
    inc hl
    ld (hl), c
    inc hl
    ld (hl), b                    ; block -> next
    dec hl
    dec hl
    dec hl

; HL = a free block; joins it with the next free block when the two touch.
.core.__MEM_FREE_JOIN:
    ld c, (hl)
    inc hl
    ld b, (hl)                    ; BC = its capacity
    inc hl
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = next
    dec hl
    dec hl
    dec hl
    ld a, d
    or e
    ret z
    push hl
    inc hl
    inc hl
    add hl, bc                    ; its end
    or a
    sbc hl, de
    pop hl
    ret nz
    ex de, hl                     ; HL = next, DE = block
    ld a, (hl)
    add a, c
    ld c, a
    inc hl
    ld a, (hl)
    adc a, b
    ld b, a
    inc bc
    inc bc                        ; BC = both capacities and the next one's word
    inc hl
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a                       ; HL = the next block's next
    ex de, hl
    ld (hl), c
    inc hl
    ld (hl), b
    inc hl
    ld (hl), e
    inc hl
    ld (hl), d
    ret

; HL = a block; BC = its length: the size in its word plus the word, rounded
; up to 4 (a free block's word already is its length less 2). Keeps DE, HL.
.core.__MEM_FREE_LENGTH:
    ld a, (hl)
    add a, 5
    ld c, a
    inc hl
    ld a, (hl)
    adc a, 0
    ld b, a
    dec hl
    ld a, c
    and 0FCh
    ld c, a
    ret

.core.__MEM_FREE_BAD2:
    pop bc
.core.__MEM_FREE_BAD1:
    pop bc
    ret

; .core.__ALLOC_DYN_ARRAY_WITH_BOUNDS: builds the descriptor of a dynamic
; array of two or more dimensions (entered by a jump).
; In: A = the element size, B = the number of dimensions, C = 3 (both bound
; tables; every descriptor built here has both), DE = the element data to use,
; or 0 to allocate it cleared; on the stack, from the top, the upper and the
; lower bound of the first dimension, then those of each further dimension,
; and last the address to continue at. All of it is removed.
; Out, at that address: HL = the descriptor, one byte past its heap block (the
; block's first byte is 1), with separate heap blocks for the dimension block
; (dimensions - 1, each further dimension's element count, the element size
; byte) and the two bound tables. HL = 0 when the heap has no room; then
; nothing stays allocated (report "4 Out of memory" with __MEMORY_CHECK__).
; Destroys AF, BC, DE; keeps IX, IY and the alternate registers.
#include once <mem/calloc.asm>
#include once <mem/free.asm>
#include once <array/arraymul.asm>

.core.__ALLOC_DYN_ARRAY_WITH_BOUNDS:
    ld (.core.__DYN_ARRAY_ESIZE), a
    ld a, b
    ld (.core.__DYN_ARRAY_N), a
    ld (.core.__DYN_ARRAY_DATA), de
    ld hl, 0
    ld (.core.__DYN_ARRAY_DESC), hl
    ld bc, 9
    call .core.__MEM_CALLOC
    ld a, h
    or l
    jp z, .core.__DYN_ARRAY_FAIL
    ld (hl), 1
    inc hl
    ld (.core.__DYN_ARRAY_DESC), hl
    ld a, (.core.__DYN_ARRAY_N)
    ld l, a
    ld h, 0
    add hl, hl
    ld (.core.__DYN_ARRAY_TSIZE), hl
    inc hl                        ; dimension block: 2 * n + 1 bytes
    ld b, h
    ld c, l
    call .core.__MEM_CALLOC
    ld de, 0
    call .core.__DYN_ARRAY_SET
    ld bc, (.core.__DYN_ARRAY_TSIZE)
    call .core.__MEM_CALLOC
    ld de, 4
    call .core.__DYN_ARRAY_SET
    ld bc, (.core.__DYN_ARRAY_TSIZE)
    call .core.__MEM_CALLOC
    ld de, 6
    call .core.__DYN_ARRAY_SET
    ; Walk the bounds: fill both tables and the counts, multiply the counts.
    ld hl, (.core.__DYN_ARRAY_DESC)
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = dimension block
    ld a, (.core.__DYN_ARRAY_N)
    dec a
    ld (de), a                    ; dimensions - 1 (below 256)
    inc de
    xor a
    ld (de), a
    inc de
    ld (.core.__DYN_ARRAY_COUNTS), de
    inc hl
    inc hl
    inc hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    ld (.core.__DYN_ARRAY_LOWS), de
    inc hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    ld (.core.__DYN_ARRAY_HIGHS), de
    ld hl, 1
    ld (.core.__DYN_ARRAY_TOTAL), hl
    ld hl, 0
    add hl, sp                    ; HL = the first dimension's upper bound
    ld a, (.core.__DYN_ARRAY_N)
    ld b, a
    ld c, 1                       ; C = 1 for the first dimension
.core.__DYN_ARRAY_BOUNDS:
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = upper
    inc hl
    push bc
    push de
    ld de, (.core.__DYN_ARRAY_HIGHS)
    dec hl
    dec hl
    ldi
    ldi
    ld (.core.__DYN_ARRAY_HIGHS), de
    ld de, (.core.__DYN_ARRAY_LOWS)
    ldi
    ldi
    ld (.core.__DYN_ARRAY_LOWS), de
    ex de, hl
    dec hl
    ld b, (hl)
    dec hl
    ld c, (hl)                    ; BC = lower
    ex de, hl
    pop de                        ; upper
    push hl
    ex de, hl
    or a
    sbc hl, bc
    inc hl                        ; HL = the element count
    ex de, hl                     ; DE = count
    pop hl
    pop bc
    push hl
    dec c
    jr z, .core.__DYN_ARRAY_FIRST ; the first dimension's count is not kept
    ld hl, (.core.__DYN_ARRAY_COUNTS)
    ld (hl), e
    inc hl
    ld (hl), d
    inc hl
    ld (.core.__DYN_ARRAY_COUNTS), hl
.core.__DYN_ARRAY_FIRST:
    ld hl, (.core.__DYN_ARRAY_TOTAL)
    push bc
    call .core.__ARRAY_MUL
    pop bc
    ld (.core.__DYN_ARRAY_TOTAL), hl
    pop hl
    djnz .core.__DYN_ARRAY_BOUNDS
    ld (.core.__DYN_ARRAY_SP), hl ; the continuation address lies here
    ld a, (.core.__DYN_ARRAY_ESIZE)
    ld hl, (.core.__DYN_ARRAY_COUNTS)
    ld (hl), a                    ; the element size byte
    ld hl, (.core.__DYN_ARRAY_TOTAL)
    call .core.__ARRAY_SCALE
    ld de, (.core.__DYN_ARRAY_DATA)
    ld a, d
    or e
    jr nz, .core.__DYN_ARRAY_DATA_SET
    ld b, h
    ld c, l
    call .core.__MEM_CALLOC
    ex de, hl
    ld a, d
    or e
    jr z, .core.__DYN_ARRAY_FAIL
.core.__DYN_ARRAY_DATA_SET:
    ld hl, (.core.__DYN_ARRAY_DESC)
    inc hl
    inc hl
    ld (hl), e
    inc hl
    ld (hl), d
    ld hl, (.core.__DYN_ARRAY_DESC)
    jr .core.__DYN_ARRAY_DONE

.core.__DYN_ARRAY_FAIL:
    ; Free what was made (a missing block reads as 0, which frees nothing).
    ld hl, (.core.__DYN_ARRAY_DESC)
    ld a, h
    or l
    jr z, .core.__DYN_ARRAY_NONE
    ld de, 0
    call .core.__DYN_ARRAY_FREE_AT
    ld de, 4
    call .core.__DYN_ARRAY_FREE_AT
    ld de, 6
    call .core.__DYN_ARRAY_FREE_AT
    ld hl, (.core.__DYN_ARRAY_DESC)
    dec hl
    call .core.__MEM_FREE
.core.__DYN_ARRAY_NONE:
    ; Drop the bounds: two words per dimension above the continuation address.
    ld a, (.core.__DYN_ARRAY_N)
    ld l, a
    ld h, 0
    add hl, hl
    add hl, hl
    add hl, sp
    ld (.core.__DYN_ARRAY_SP), hl
    ld hl, 0
.core.__DYN_ARRAY_DONE:
    ld sp, (.core.__DYN_ARRAY_SP)
    ret

; HL = a new block (or 0), DE = the descriptor word for it. A 0 block ends the
; construction (the caller's return address is dropped with the stack reset).
.core.__DYN_ARRAY_SET:
    ld a, h
    or l
    jr z, .core.__DYN_ARRAY_SET_FAIL
    ex de, hl
    ld bc, (.core.__DYN_ARRAY_DESC)
    add hl, bc
    ld (hl), e
    inc hl
    ld (hl), d
    ret
.core.__DYN_ARRAY_SET_FAIL:
    pop hl
    jr .core.__DYN_ARRAY_FAIL

; Frees the block whose address is in the descriptor word at offset DE.
.core.__DYN_ARRAY_FREE_AT:
    ld hl, (.core.__DYN_ARRAY_DESC)
    add hl, de
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a
    jp .core.__MEM_FREE

.core.__DYN_ARRAY_ESIZE:
    defb 0
.core.__DYN_ARRAY_N:
    defb 0
.core.__DYN_ARRAY_DATA:
    defw 0
.core.__DYN_ARRAY_DESC:
    defw 0
.core.__DYN_ARRAY_TSIZE:
    defw 0
.core.__DYN_ARRAY_COUNTS:
    defw 0
.core.__DYN_ARRAY_LOWS:
    defw 0
.core.__DYN_ARRAY_HIGHS:
    defw 0
.core.__DYN_ARRAY_TOTAL:
    defw 0
.core.__DYN_ARRAY_SP:
    defw 0

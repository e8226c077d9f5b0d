; INKEY$ on the ZX81 keyboard: the one key held now besides SHIFT, as the
; character the key shows unshifted (capital letters, digits, "." and space,
; NEWLINE as 13), or "" when no key, only SHIFT, or more than one key is held.
; In: nothing. Out: HL = a new heap string (length 1, then the character), or
; 0 (the empty string) when there is no key or the heap is full.
; Destroys AF, BC, DE. Cost: about 900 T-states with the allocation.
#include once <mem/alloc.asm>

.core.INKEY:
    ld e, 0FFh                  ; the key found (half-row * 5 + bit), none yet
    ld bc, 0FEFEh
    ld d, 0                     ; the first key number of the half-row
.core.INKEY_ROW:
    in a, (c)
    cpl
    and 1Fh
    jr z, .core.INKEY_NEXT
    ld l, d
.core.INKEY_BIT:
    rra
    jr nc, .core.INKEY_UP
    inc l
    dec l
    jr z, .core.INKEY_UP        ; SHIFT
    inc e
    jr nz, .core.INKEY_NONE     ; a second key
    ld e, l
.core.INKEY_UP:
    inc l
    or a
    jr nz, .core.INKEY_BIT
.core.INKEY_NEXT:
    ld a, d
    add a, 5
    ld d, a
    rlc b
    jr c, .core.INKEY_ROW
    ld a, e
    inc a
    jr z, .core.INKEY_NONE
    ld d, 0
    ld hl, .core.INKEY_CHARS
    add hl, de
    ld a, (hl)
    push af
    ld bc, 3
    call .core.__MEM_ALLOC
    pop af
    ld d, h
    ld e, l
    ld c, a
    ld a, h
    or l
    ret z
    ld a, c
    ld (hl), 1
    inc hl
    ld (hl), 0
    inc hl
    ld (hl), a
    ex de, hl
    ret
.core.INKEY_NONE:
    ld hl, 0
    ret

; The characters, half-row by half-row (0FEFEh first), bit 0 to 4.
.core.INKEY_CHARS:
    defb 0, "ZXCV", "ASDFG", "QWERT", "12345", "09876", "POIUY", 13, "LKJH", " .MNB"

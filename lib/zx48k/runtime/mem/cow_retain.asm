; .core.__COW_RETAIN: one more reference to a shared block.
; In: HL = a block from .core.__COW_CALLOC, or 0. Out: HL unchanged.
; The count in the byte before the block goes up by one. 255 means "never
; freed" (a literal); a block whose count reaches 255 becomes such a block:
; it is never freed rather than freed while still in use.
; Destroys AF; keeps BC, DE, HL, IX, IY and the alternate registers.
.core.__COW_RETAIN:
    ld a, h
    or l
    ret z
    dec hl
    inc (hl)
    jr nz, .core.__COW_RETAIN_DONE
    dec (hl)                      ; it was 255: stays 255
.core.__COW_RETAIN_DONE:
    inc hl
    ret

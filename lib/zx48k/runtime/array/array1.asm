; .core.__ARRAY1: the element address of an array of one dimension, with the
; contract of .core.__ARRAY (HL = descriptor, the index under the return
; address, removed). Out: HL = the element. Destroys AF, BC, DE.
; With __CHECK_ARRAY_BOUNDARY__ the general routine checks the bounds.
#include once <array/array.asm>

.core.__ARRAY1:
#ifdef __CHECK_ARRAY_BOUNDARY__
    jp .core.__ARRAY
#else
    ld e, (hl)
    inc hl
    ld d, (hl)                    ; DE = dimension block
    inc hl
    ld c, (hl)
    inc hl
    ld b, (hl)                    ; BC = data
    inc hl
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a                       ; HL = lower-bound table or 0
    inc de
    inc de
    ld a, (de)                    ; the element size
    pop de                        ; return address
    ex (sp), hl                   ; HL = the index, [table]
    push de                       ; [return][table]
    ex de, hl                     ; DE = the index
    ld hl, 2
    add hl, sp
    push af
    ld a, (hl)
    inc hl
    ld h, (hl)
    ld l, a                       ; HL = table
    or h
    jr z, .core.__ARRAY1_NOLOW
    ld a, e
    sub (hl)
    ld e, a
    inc hl
    ld a, d
    sbc a, (hl)
    ld d, a
.core.__ARRAY1_NOLOW:
    pop af
    ex de, hl                     ; HL = index - lower
    push bc
    call .core.__ARRAY_SCALE
    pop bc
    add hl, bc
    pop de                        ; return address
    pop bc                        ; drop the table word
    push de
    ret
#endif

; Multiplication for the array routines (shared helpers).
; .core.__ARRAY_MUL: HL = HL * DE (low 16 bits). A factor below 256 takes one
;   step per bit up to its highest set bit (at most 8, about 55 T-states
;   each); two larger factors take 16 steps. Destroys AF, DE; keeps BC.
; .core.__ARRAY_SCALE: HL = HL * A, the element size: sizes 1, 2, 4, 5 and 8
;   are shifts and adds, others go through .core.__ARRAY_MUL. Destroys AF, DE;
;   keeps BC.
; Both keep IX, IY and the alternate registers.
.core.__ARRAY_SCALE:
    cp 2
    ret c                         ; 0 and 1
    jr z, .core.__ARRAY_SCALE_2
    cp 4
    jr z, .core.__ARRAY_SCALE_4
    cp 8
    jr z, .core.__ARRAY_SCALE_8
    cp 5
    jr nz, .core.__ARRAY_SCALE_ANY
    ld d, h
    ld e, l
    add hl, hl
    add hl, hl
    add hl, de
    ret
.core.__ARRAY_SCALE_8:
    add hl, hl
.core.__ARRAY_SCALE_4:
    add hl, hl
.core.__ARRAY_SCALE_2:
    add hl, hl
    ret
.core.__ARRAY_SCALE_ANY:
    ld e, a
    ld d, 0

.core.__ARRAY_MUL:
    ld a, d
    or a
    jr z, .core.__ARRAY_MUL_SMALL
    ld a, h
    or a
    jr nz, .core.__ARRAY_MUL_WIDE
    ex de, hl                     ; the small factor goes to DE
.core.__ARRAY_MUL_SMALL:          ; HL * E
    ld a, e
    ex de, hl                     ; DE = the other factor
    ld hl, 0
    or a
    ret z
.core.__ARRAY_MUL_LOOP:
    srl a
    jr nc, .core.__ARRAY_MUL_SKIP
    add hl, de
.core.__ARRAY_MUL_SKIP:
    ret z                         ; no bits left (add hl keeps Z)
    ex de, hl
    add hl, hl
    ex de, hl
    jr .core.__ARRAY_MUL_LOOP
.core.__ARRAY_MUL_WIDE:
    push bc
    ld b, h
    ld c, l
    ld hl, 0
    ld a, 16
.core.__ARRAY_MUL_WIDE_LOOP:
    add hl, hl
    ex de, hl
    add hl, hl
    ex de, hl
    jr nc, .core.__ARRAY_MUL_WIDE_SKIP
    add hl, bc
.core.__ARRAY_MUL_WIDE_SKIP:
    dec a
    jr nz, .core.__ARRAY_MUL_WIDE_LOOP
    pop bc
    ret

; CIRCLE x, y, r on the zx81sd display: the circle of block-graphics points
; (64 x 48, y from the bottom) that the midpoint rule gives around x, y with
; radius r, eight points a step; points off the display are skipped. The last
; plotted point becomes the last one drawn.
; In: x and y on the stack (as "push af" leaves them, x pushed first, both
; removed), A = r. Out: nothing. Destroys AF, BC, DE and HL.
; Cost: about 3500 T-states per step (r steps * 0.71).
#include once <plot.asm>

.core.CIRCLE:
    ld (.core.__CIRCLE_X), a    ; the point's x offset starts at r
    pop hl
    pop de
    ld a, d
    ld (.core.__CIRCLE_YC), a
    pop de
    ld a, d
    ld (.core.__CIRCLE_XC), a
    push hl
    xor a
    ld (.core.__CIRCLE_Y), a
    ld a, (.core.__CIRCLE_X)
    ld l, a
    ld h, 0
    ex de, hl
    ld hl, 1
    or a
    sbc hl, de
    ld (.core.__CIRCLE_ERR), hl ; 1 - r
.core.__CIRCLE_STEP:
    ld a, (.core.__CIRCLE_Y)
    ld b, a
    ld a, (.core.__CIRCLE_X)
    cp b
    ret c                       ; x < y: done
    ld c, a
    call .core.__CIRCLE_EIGHT
    ld a, (.core.__CIRCLE_Y)
    inc a
    ld (.core.__CIRCLE_Y), a
    ld hl, (.core.__CIRCLE_ERR)
    bit 7, h
    jr nz, .core.__CIRCLE_INSIDE
    ld a, (.core.__CIRCLE_X)
    dec a
    ld (.core.__CIRCLE_X), a
; err += 2 * (y - x) + 1
    ld a, (.core.__CIRCLE_Y)
    ld e, a
    ld d, 0
    ld a, (.core.__CIRCLE_X)
    ld c, a
    ld b, 0
    ex de, hl
    or a
    sbc hl, bc
    add hl, hl
    inc hl
    add hl, de
    ld (.core.__CIRCLE_ERR), hl
    jr .core.__CIRCLE_STEP
.core.__CIRCLE_INSIDE:
; err += 2 * y + 1
    ld a, (.core.__CIRCLE_Y)
    ld e, a
    ld d, 0
    ex de, hl
    add hl, hl
    inc hl
    add hl, de
    ld (.core.__CIRCLE_ERR), hl
    jr .core.__CIRCLE_STEP

; The eight points (xc +- C, yc +- B) and (xc +- B, yc +- C).
.core.__CIRCLE_EIGHT:
    call .core.__CIRCLE_FOUR
    ld a, b
    ld b, c
    ld c, a
.core.__CIRCLE_FOUR:
    ld d, c
    ld e, b
    call .core.__CIRCLE_POINT     ; +C, +B
    ld a, d
    neg
    ld d, a
    call .core.__CIRCLE_POINT     ; -C, +B
    ld a, e
    neg
    ld e, a
    call .core.__CIRCLE_POINT     ; -C, -B
    ld a, d
    neg
    ld d, a
    call .core.__CIRCLE_POINT     ; +C, -B
    ret

; The point (xc + D, yc + E), D and E from -255 to 255 given as their low
; bytes with the sign of C and B (the offsets): skipped when off the display.
; Keeps BC, DE.
.core.__CIRCLE_POINT:
    push bc
    push de
    ld a, (.core.__CIRCLE_XC)
    ld l, a
    ld h, 0
    ld a, d
    call .core.__CIRCLE_ADD     ; HL = xc + offset D
    ld a, h
    or a
    jr nz, .core.__CIRCLE_OFF
    ld c, l
    ld a, (.core.__CIRCLE_YC)
    ld l, a
    ld h, 0
    ld a, e
    call .core.__CIRCLE_ADD
    ld a, h
    or a
    jr nz, .core.__CIRCLE_OFF
    ld b, l
    call .core.__PLOT_POINT
.core.__CIRCLE_OFF:
    pop de
    pop bc
    ret

; HL += A taken as signed when the point's offset is negative (the offset in
; A is the negation of a non-negative value, or that value itself).
.core.__CIRCLE_ADD:
    push de
    ld e, a
    ld d, 0
    bit 7, a
    jr z, .core.__CIRCLE_ADD_POS
    neg
    jr z, .core.__CIRCLE_ADD_POS  ; 0
    ld e, a
    or a
    sbc hl, de
    pop de
    ret
.core.__CIRCLE_ADD_POS:
    add hl, de
    pop de
    ret

.core.__CIRCLE_XC:
    defb 0
.core.__CIRCLE_YC:
    defb 0
.core.__CIRCLE_X:
    defb 0
.core.__CIRCLE_Y:
    defb 0
.core.__CIRCLE_ERR:
    defw 0

; CIRCLE x, y, r on the zx81sd display: the circle of block-graphics points
; (64 x 48, y from the bottom) that the midpoint rule gives around x, y with
; radius r, eight points a step; points off the display are skipped. The last
; plotted point becomes the last one drawn.
; In: x and y on the stack (as "push af" leaves them, x pushed first, both
; removed), A = r. Out: nothing. Destroys AF, BC, DE and HL.
; Cost: about 3500 T-states per step (r steps * 0.71). Any radius up to 255.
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
    xor a
    call .core.__CIRCLE_POINT     ; +C, +B
    ld a, 1
    call .core.__CIRCLE_POINT     ; -C, +B
    ld a, 3
    call .core.__CIRCLE_POINT     ; -C, -B
    ld a, 2
    jr .core.__CIRCLE_POINT       ; +C, -B

; The point (xc +- D, yc +- E), the offsets subtracted where bit 0 (D) and
; bit 1 (E) of A are set; skipped when off the display. Keeps BC, DE.
.core.__CIRCLE_POINT:
    push bc
    push de
    ld c, a
    ld a, (.core.__CIRCLE_XC)
    ld l, a
    ld a, d
    bit 0, c
    call .core.__CIRCLE_ADD     ; HL = xc +- D
    jr nz, .core.__CIRCLE_OFF
    ld b, l
    pop de
    push de
    ld a, (.core.__CIRCLE_YC)
    ld l, a
    ld a, e
    bit 1, c
    call .core.__CIRCLE_ADD
    jr nz, .core.__CIRCLE_OFF
    ld c, b
    ld b, l
    call .core.__PLOT_POINT
.core.__CIRCLE_OFF:
    pop de
    pop bc
    ret

; HL = L + A (Z from the BIT before the call clear: L - A); NZ when the result
; lies outside 0-255. Destroys DE.
.core.__CIRCLE_ADD:
    ld h, 0
    ld e, a
    ld d, h
    jr nz, .core.__CIRCLE_ADD_SUB
    add hl, de
    ld a, h
    or a
    ret
.core.__CIRCLE_ADD_SUB:
    or a
    sbc hl, de
    ld a, h
    or a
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

; DRAW x, y: a straight line from the last plotted point (COORDS) to x, y
; further on, with the points Sinclair BASIC's DRAW sets (its step rule: along
; the longer axis one point per step, a diagonal step whenever the running sum
; of the shorter length reaches the longer one), OVER and INVERSE honoured and
; every cell touched given the temporary attribute. Points off the screen are
; skipped (the line goes on, nothing is written outside the bitmap); COORDS
; ends at the last point drawn.
; In: x on the stack (a signed word, removed), HL = y (signed).
; Out: nothing. Destroys AF, BC, DE and HL. Cost: about 250 T-states per point besides its
; .core.__PLOT_POINT.
;
; .core.__DRAW_LINE: the same with HL = x, DE = y.
#include once <plot.asm>

.core.DRAW:
    ex de, hl
    pop hl
    ex (sp), hl
.core.__DRAW_LINE:
    ld bc, .core.__DRAW_SX
    call .core.__DRAW_AXIS
    ex de, hl
    ld bc, .core.__DRAW_SY
    call .core.__DRAW_AXIS
    ld hl, (.core.__DRAW_SX + 2)
    ld de, (.core.__DRAW_SY + 2)
    or a
    sbc hl, de
    jr c, .core.__DRAW_Y_LONGER
    add hl, de
    ld a, h
    or l
    ret z
    ld (.core.__DRAW_LONG), hl
    ld (.core.__DRAW_SHORT), de
    ld hl, (.core.__DRAW_SX)
    ld (.core.__DRAW_STRAIGHT), hl
    ld hl, 0
    ld (.core.__DRAW_STRAIGHT + 2), hl
    jr .core.__DRAW_START
.core.__DRAW_Y_LONGER:
    ld (.core.__DRAW_LONG), de
    ld hl, (.core.__DRAW_SX + 2)
    ld (.core.__DRAW_SHORT), hl
    ld hl, 0
    ld (.core.__DRAW_STRAIGHT), hl
    ld hl, (.core.__DRAW_SY)
    ld (.core.__DRAW_STRAIGHT + 2), hl
.core.__DRAW_START:
    ld hl, (.core.ROM_COORDS)
    ld e, h
    ld h, 0
    ld d, h
    ld (.core.__DRAW_X), hl
    ld (.core.__DRAW_Y), de
    ld hl, (.core.__DRAW_LONG)
    ld b, h
    ld c, l
    srl h
    rr l
    ld (.core.__DRAW_SUM), hl
.core.__DRAW_LOOP:
    push bc
    ld hl, (.core.__DRAW_SUM)
    ld de, (.core.__DRAW_SHORT)
    add hl, de
    ld de, (.core.__DRAW_LONG)
    or a
    sbc hl, de
    jr nc, .core.__DRAW_DIAGONAL
    add hl, de
    ld (.core.__DRAW_SUM), hl
    ld de, (.core.__DRAW_STRAIGHT)
    ld bc, (.core.__DRAW_STRAIGHT + 2)
    jr .core.__DRAW_STEP
.core.__DRAW_DIAGONAL:
    ld (.core.__DRAW_SUM), hl
    ld de, (.core.__DRAW_SX)
    ld bc, (.core.__DRAW_SY)
.core.__DRAW_STEP:
    ld hl, (.core.__DRAW_X)
    add hl, de
    ld (.core.__DRAW_X), hl
    ld a, h
    ld e, l
    ld hl, (.core.__DRAW_Y)
    add hl, bc
    ld (.core.__DRAW_Y), hl
    or h
    jr nz, .core.__DRAW_NEXT
    ld b, l
    ld c, e
    call .core.__PLOT_POINT
.core.__DRAW_NEXT:
    pop bc
    dec bc
    ld a, b
    or c
    jr nz, .core.__DRAW_LOOP
    ret

; HL = a signed length: its sign step (+1 or -1) to (BC), its size to (BC + 2).
; Keeps DE.
.core.__DRAW_AXIS:
    push de
    ld de, 1
    bit 7, h
    jr z, .core.__DRAW_AXIS_SET
    ld de, -1
    xor a
    sub l
    ld l, a
    sbc a, a
    sub h
    ld h, a
.core.__DRAW_AXIS_SET:
    ld a, e
    ld (bc), a
    inc bc
    ld a, d
    ld (bc), a
    inc bc
    ld a, l
    ld (bc), a
    inc bc
    ld a, h
    ld (bc), a
    pop de
    ret

.core.__DRAW_SX:            ; x step, then the x length
    DEFW 0, 0
.core.__DRAW_SY:            ; y step, then the y length
    DEFW 0, 0
.core.__DRAW_STRAIGHT:      ; x and y of the step along the longer axis
    DEFW 0, 0
.core.__DRAW_LONG:
    DEFW 0
.core.__DRAW_SHORT:
    DEFW 0
.core.__DRAW_SUM:
    DEFW 0
.core.__DRAW_X:
    DEFW 0
.core.__DRAW_Y:
    DEFW 0

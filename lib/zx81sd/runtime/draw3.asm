; DRAW x, y, a on the zx81sd display: the arc from the last plotted point to
; x, y further on, turning through the angle a (radians), made of the same
; straight pieces as Sinclair BASIC's (the same count of pieces, the same
; rotation of each piece's step, on the calculator, whose results are the
; Spectrum's), each drawn by DRAW's line; an angle whose half has a sine of 0
; draws a straight line. The arc stops after its first piece that ends off
; the 64 x 48 points (the points off the display are not drawn).
; In: x then y on the stack (signed words, x pushed first, both removed), the
; angle as a float in A, E, D, C, B. Out: nothing. Destroys AF, BC, DE, HL
; and the calculator's memories.
; Cost: about 200000 T-states per piece besides its points.
#include once <draw.asm>
#include once <calc/calc.asm>
#include once <u32tofreg.asm>
#include once <ftou32reg.asm>

.core.DRAW3:
    ld (.core.__DRAW3_ANGLE), a
    ld (.core.__DRAW3_ANGLE + 1), de
    ld (.core.__DRAW3_ANGLE + 3), bc
    pop hl
    pop de
    ex (sp), hl
    push de
    call .core.__DRAW3_STACK_INT
    pop hl
    call .core.__DRAW3_STACK_INT
    ld hl, .core.__DRAW3_ANGLE
    call .core.__FPC_PUSH_HL        ; x, y, a
    call .core.FP_CALC_ENTRY
    defb 0C5h, 0A2h, 04h, 1Fh       ; sin (a / 2), a in memory 5
    defb 31h, 30h, 30h, 00h         ; not 0: an arc
    defb .core.__DRAW3_ARC - $
    defb 02h, 38h
    jp .core.__DRAW3_LAST           ; x, y: a straight line
.core.__DRAW3_ARC:
    defb 0C0h, 02h, 0C1h, 02h       ; sin (a / 2) in memory 0, y in memory 1
    defb 31h, 2Ah, 0E1h, 01h, 0E1h, 2Ah, 0Fh ; x, y, |x| + |y|
    defb 0E0h, 05h, 2Ah, 0E0h, 01h  ; x, y, s, z = |(|x| + |y|) / s|
    defb 31h, 28h, 34h, 32h, 00h, 01h, 05h ; ..., z, 2 / sqr z
    defb 0E5h, 01h, 05h, 2Ah, 38h   ; ..., z, |a sqr z / 2|
; The count of pieces: that rounded, to a multiple of 4 above it, at most 252.
    call .core.__DRAW3_ROUNDED
    ld a, l
    jr c, .core.__DRAW3_MOST
    ld a, h
    or a
    ld a, l
    jr nz, .core.__DRAW3_MOST
    and 0FCh
    add a, 4
    jr nc, .core.__DRAW3_COUNT_SET
.core.__DRAW3_MOST:
    ld a, 0FCh
.core.__DRAW3_COUNT_SET:
    ld (.core.__DRAW3_COUNT), a
    call .core.__DRAW3_STACK_A
    call .core.FP_CALC_ENTRY
    defb 0E5h, 01h, 05h             ; ..., z, b = a / n
    defb 31h, 1Fh, 0C4h, 02h        ; sin b in memory 4
    defb 31h, 0A2h, 04h, 1Fh, 0C1h  ; sin (b / 2) in memory 1
    defb 01h, 0C0h, 02h             ; b in memory 0
    defb 31h, 04h, 31h, 0Fh, 0A1h, 03h, 1Bh, 0C3h, 02h ; cos b in memory 3
    defb 02h, 0E1h, 01h, 05h, 0C1h, 02h ; x, y; f = sin (b / 2) / s in memory 1
    defb 01h, 31h, 0E1h, 04h, 0C2h, 02h ; x f in memory 2
    defb 01h, 31h, 0E1h, 04h, 0E2h  ; x, y, y f, x f
    defb 0E5h, 0E0h, 03h, 0A2h, 04h ; w = (a - b) / 2
    defb 31h, 1Fh, 0C5h, 02h        ; sin w in memory 5
    defb 20h, 0C0h, 02h             ; cos w in memory 0
    defb 0C2h, 02h, 0C1h            ; x f in memory 2, y f in memory 1
    defb 0E5h, 04h, 0E0h, 0E2h, 04h, 0Fh ; u = x f cos w + y f sin w
    defb 0E1h, 01h, 0C1h, 02h       ; u in memory 1
    defb 0E0h, 04h, 0E2h, 0E5h, 04h, 03h ; v = y f cos w - x f sin w
    defb 0C2h, 02h, 01h, 38h        ; v in memory 2; y, x
; The end point: x, y plus the last point.
    ld a, (.core.__PLOT_COORDS)
    call .core.__DRAW3_STACK_A
    call .core.FP_CALC_ENTRY
    defb 0C0h, 0Fh, 01h, 38h
    ld a, (.core.__PLOT_COORDS + 1)
    call .core.__DRAW3_STACK_A
    call .core.FP_CALC_ENTRY
    defb 0C5h, 0Fh, 0E0h, 0E5h, 38h ; x end, y end, x0, y0
    ld hl, .core.__DRAW3_COUNT
    dec (hl)
    jr .core.__DRAW3_PIECE
; The step u, v turned by b.
.core.__DRAW3_TURN:
    call .core.FP_CALC_ENTRY
    defb 0E1h, 31h, 0E3h, 04h, 0E2h, 0E4h, 04h, 03h, 0C1h, 02h
    defb 0E4h, 04h, 0E2h, 0E3h, 04h, 0Fh, 0C2h, 02h, 38h
; The next piece: to the point p + (u, v) (p, the last end, stays stacked).
.core.__DRAW3_PIECE:
    call .core.FP_CALC_ENTRY
    defb 0C0h, 02h, 0E1h, 0Fh, 31h, 38h
    ld a, (.core.__PLOT_COORDS)
    call .core.__DRAW3_STACK_A
    call .core.FP_CALC_ENTRY
    defb 03h, 0E0h, 0E2h, 0Fh, 0C0h, 01h, 0E0h, 38h
    ld a, (.core.__PLOT_COORDS + 1)
    call .core.__DRAW3_STACK_A
    call .core.FP_CALC_ENTRY
    defb 03h, 38h
    call .core.__DRAW3_LINE
    jr c, .core.__DRAW3_OFF
    ld hl, .core.__DRAW3_COUNT
    dec (hl)
    jr nz, .core.__DRAW3_TURN
; The last piece, to the end point itself.
    call .core.FP_CALC_ENTRY
    defb 02h, 02h, 01h, 38h
    ld a, (.core.__PLOT_COORDS)
    call .core.__DRAW3_STACK_A
    call .core.FP_CALC_ENTRY
    defb 03h, 01h, 38h
    ld a, (.core.__PLOT_COORDS + 1)
    call .core.__DRAW3_STACK_A
    call .core.FP_CALC_ENTRY
    defb 03h, 38h
.core.__DRAW3_LAST:
    call .core.__DRAW3_LINE
    ret
; Off the display: the ends still stacked dropped.
.core.__DRAW3_OFF:
    call .core.FP_CALC_ENTRY
    defb 02h, 02h, 02h, 02h, 38h
    ret

; dx, dy off the calculator's stack, rounded, drawn from the last point;
; carry when the line ends off the display.
.core.__DRAW3_LINE:
    call .core.__DRAW3_ROUNDED
    push hl
    push af
    call .core.__DRAW3_ROUNDED
    ex de, hl                       ; DE = dx
    pop bc
    pop hl                          ; HL = dy
    ret c
    push bc
    pop af
    ret c
    push hl
    push de
; The end: it must lie on the display.
    ld a, (.core.__PLOT_COORDS)
    ld c, a
    ld b, 0
    ex de, hl
    add hl, bc
    ld a, h
    or a
    jr nz, .core.__DRAW3_LINE_OFF
    ld a, l
    cp 64
    jr nc, .core.__DRAW3_LINE_OFF
    pop hl                          ; dx
    pop de                          ; dy
    push de
    push hl
    ld a, (.core.__PLOT_COORDS + 1)
    ld c, a
    ex de, hl
    add hl, bc
    ld a, h
    or a
    jr nz, .core.__DRAW3_LINE_OFF
    ld a, l
    cp 48
    jr nc, .core.__DRAW3_LINE_OFF
    pop hl
    pop de
    call .core.__DRAW_LINE
    or a
    ret
.core.__DRAW3_LINE_OFF:
    pop hl
    pop de
    call .core.__DRAW_LINE
    scf
    ret

; The last value off the calculator's stack, rounded to the nearest whole
; number (halves up), in HL; carry when it lies beyond -32767 to 32767.
.core.__DRAW3_ROUNDED:
    call .core.__FPC_TOP
    ld a, (hl)
    or a
    jr z, .core.__DRAW3_ROUNDED_FETCH
    call .core.FP_CALC_ENTRY
    defb 0A2h, 0Fh, 27h, 38h
.core.__DRAW3_ROUNDED_FETCH:
    call .core.__FPC_STK_FETCH
    cp 90h
    ccf
    ret c
    call .core.__FTOU32REG
    or a
    ret

; The signed word in HL onto the calculator's stack.
.core.__DRAW3_STACK_INT:
    ld a, h
    add a, a
    sbc a, a
    ld d, a
    ld e, a
    call .core.__I32TOFREG
    jp .core.__FPC_STK_STORE

; A onto the calculator's stack.
.core.__DRAW3_STACK_A:
    call .core.__U8TOFREG
    jp .core.__FPC_STK_STORE

.core.__DRAW3_ANGLE:
    defs 5
.core.__DRAW3_COUNT:
    defb 0

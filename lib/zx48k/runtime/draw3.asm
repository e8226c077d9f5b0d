; DRAW x, y, a: the arc Sinclair BASIC draws from the last plotted point to x, y
; further on, turning through the angle a (radians; the ROM's own routine, run
; on the calculator), OVER and INVERSE honoured. An arc that leaves the screen
; stops at its first point off it, without writing outside the bitmap and
; without stopping the program.
; In: x then y on the stack (signed words, x pushed first, both removed), the
; angle as a float in A, E, D, C, B. Out: nothing. Destroys AF, BC, DE, HL and
; the alternate registers.
#include once <calc.asm>

.core.DRAW3:
    ld (.core.__DRAW3_ANGLE), a
    ld (.core.__DRAW3_ANGLE + 1), de
    ld (.core.__DRAW3_ANGLE + 3), bc
    pop hl
    pop de
    ex (sp), hl
    push de
    call .core.__CALC_PUSH_INT16
    pop hl
    call .core.__CALC_PUSH_INT16
    ld a, (.core.__DRAW3_ANGLE)
    ld de, (.core.__DRAW3_ANGLE + 1)
    ld bc, (.core.__DRAW3_ANGLE + 3)
    call .core.ROM_STK_STORE
    ld hl, .core.ROM_DRAW_ARC
    jp .core.__ROM_GUARDED

.core.__DRAW3_ANGLE:
    DEFS 5

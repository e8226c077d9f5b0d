; CIRCLE x, y, r: the circle Sinclair BASIC draws (the ROM's own CIRCLE, run on
; the calculator), OVER and INVERSE honoured, its cells given the temporary
; attribute. A circle that leaves the screen stops at its first point off it,
; without writing outside the bitmap and without stopping the program; COORDS
; ends at the last point drawn.
; In: x and y on the stack (as "push af" leaves them, x pushed first, both
; removed), A = r. Out: nothing. Destroys AF, BC, DE, HL and the alternate
; registers. Cost: that of the ROM's CIRCLE (about 35000 T-states for r = 20).
#include once <calc.asm>

.core.CIRCLE:
    pop hl
    pop de
    pop bc
    push hl
    push af
    push de
    ld a, b
    call .core.ROM_STACK_A
    pop af
    call .core.ROM_STACK_A
    pop af
    call .core.ROM_STACK_A
    ld hl, .core.ROM_CIRCLE
    jp .core.__ROM_GUARDED

; CLS: every cell of the display file blank (code 0), the print position at
; row 0, column 0 and the last plotted point at 0, 0.
; In: nothing. Out: nothing. Destroys AF, BC, DE and HL. Cost: about 17000 T-states.
#include once <print.asm>
#include once <plot.asm>

.core.CLS:
    ld hl, .core.__ZX81_DFILE + 1
    ld c, 24
.core.CLS_LINE:
    ld b, 32
.core.CLS_CELL:
    ld (hl), 0
    inc hl
    djnz .core.CLS_CELL
    ld (hl), 76h
    inc hl
    dec c
    jr nz, .core.CLS_LINE
    ld hl, 0
    ld (.core.__PRINT_POS), hl
    ld (.core.__PLOT_COORDS), hl
    ret

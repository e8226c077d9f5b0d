; PLOT x, y on the zx81sd display: the point x (0-63 from the left), y (0-47
; from the bottom) in the ZX81's block graphics, each character cell holding
; 2 x 2 points (its quadrant characters). A cell that holds another character
; starts from a blank one. A point off the display is not drawn and the last
; plotted point stays; COORDS becomes x, y.
; In: x on the stack (as "push af" leaves it, removed), A = y.
; Out: nothing. Destroys AF, BC, DE and HL. Cost: about 400 T-states.
;
; .core.__PLOT_POINT: the same for B = y, C = x (DRAW and CIRCLE use it).
;   Destroys AF, DE and HL; keeps BC.
#include once <print.asm>

.core.PLOT:
    pop hl
    pop bc
    push hl
    ld c, b
    ld b, a
.core.__PLOT_POINT:
    ld a, c
    cp 64
    ret nc
    ld a, b
    cp 48
    ret nc
    ld (.core.__PLOT_COORDS), bc
; The cell: row 23 - y / 2, column x / 2; the quadrant bit from the low bits
; (x odd: right, y odd: top).
    ld a, c
    srl a
    ld l, a
    ld a, b
    srl a
    cpl
    add a, 24
    ld h, a
    call .core.__PRINT_CELL_ADDR
    ld e, 1
    bit 0, c
    jr z, .core.__PLOT_X
    sla e
.core.__PLOT_X:
    bit 0, b
    jr nz, .core.__PLOT_Y
    sla e
    sla e
.core.__PLOT_Y:
; The cell's quadrant mask, the bit added, the character written back.
    push bc
    ld a, (hl)
    push hl
    ld hl, .core.__PRINT_QUADRANTS
    ld bc, 16
    cpir
    ld a, 15
    jr z, .core.__PLOT_FOUND
    ld c, 15                    ; not a quadrant character: a blank
.core.__PLOT_FOUND:
    sub c                       ; the mask
    or e
    ld e, a
    ld d, 0
    ld hl, .core.__PRINT_QUADRANTS
    add hl, de
    ld a, (hl)
    pop hl
    ld (hl), a
    pop bc
    ret

.core.__PLOT_COORDS:
    defw 0                      ; x in the low byte, y in the high byte
.core.ROM_COORDS EQU .core.__PLOT_COORDS  ; the names the shared DRAW knows it by
.core.SV_COORDS EQU .core.__PLOT_COORDS

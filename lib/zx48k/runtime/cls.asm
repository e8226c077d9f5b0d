; CLS: clears the bitmap of all 24 rows, gives every cell the permanent
; attribute (ATTR_P), puts the print position at row 0, column 0 and the last
; plotted point (COORDS) at 0, 0, as Sinclair BASIC does; a keyword printed next
; has no space before it.
; In: nothing. Out: nothing. Destroys AF, BC, DE and HL. Cost: 145000 T-states.
#include once <print.asm>

.core.CLS:
    ld hl, $4000
    ld de, $4001
    ld bc, 6143
    ld (hl), 0
    ldir
    ld a, (.core.ROM_ATTR_P)
    inc hl
    ld (hl), a
    ld d, h
    ld e, l
    inc de
    ld bc, 767
    ldir
    ld hl, 0
    ld (.core.__PRINT_POS), hl
    ld (.core.ROM_COORDS), hl
    ld a, ' '
    ld (.core.__PRINT_LAST), a
    ret

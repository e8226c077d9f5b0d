; INK n as a statement (INK) and inside PRINT, PLOT, DRAW and CIRCLE (INK_TMP).
; n is 0-7 (the colour), 8 (keep the screen's ink) or 9 (contrast with the paper).
; In: A = n. Out: nothing. Destroys AF, BC, DE and HL. INK sets the permanent
; colours (the temporary ones as well); INK_TMP only the temporary ones, which
; last until the next statement's COPY_ATTR. A value out of range stops the
; program with "K Invalid colour". Cost: about 150 T-states (INK: 260).
#include once <copy_attr.asm>
#include once <colour_set.asm>

.core.INK:
    push af
    call .core.COPY_ATTR
    pop af
    call .core.INK_TMP
    jp .core.__COLOUR_TO_PERM

.core.INK_TMP:
    ld e, a
    ld bc, $0710
    jp .core.__COLOUR_INKPAPER

; PAPER n as a statement (PAPER) and inside PRINT, PLOT, DRAW and CIRCLE (PAPER_TMP).
; n is 0-7 (the colour), 8 (keep the screen's paper) or 9 (contrast with the ink).
; In: A = n. Out: nothing. Destroys AF, BC, DE and HL. PAPER sets the permanent
; colours (the temporary ones as well); PAPER_TMP only the temporary ones, which
; last until the next statement's COPY_ATTR. A value out of range stops the
; program with "K Invalid colour". Cost: about 150 T-states (PAPER: 260).
#include once <copy_attr.asm>
#include once <colour_set.asm>

.core.PAPER:
    push af
    call .core.COPY_ATTR
    pop af
    call .core.PAPER_TMP
    jp .core.__COLOUR_TO_PERM

.core.PAPER_TMP:
    ld d, a
    rlca
    rlca
    rlca
    ld e, a
    ld a, d
    ld bc, $3840
    jp .core.__COLOUR_INKPAPER

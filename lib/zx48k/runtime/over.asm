; OVER n as a statement (OVER) and inside PRINT, PLOT, DRAW and CIRCLE (OVER_TMP).
; n is 0 or 1: 1 combines what is drawn with the screen by exclusive or.
; In: A = n. Out: nothing. Destroys AF, BC, DE and HL. OVER sets the permanent
; colours (the temporary ones as well); OVER_TMP only the temporary ones, which
; last until the next statement's COPY_ATTR. A value out of range stops the
; program with "K Invalid colour". Cost: about 150 T-states (OVER: 260).
#include once <copy_attr.asm>
#include once <colour_set.asm>

.core.OVER:
    push af
    call .core.COPY_ATTR
    pop af
    call .core.OVER_TMP
    jp .core.__COLOUR_TO_PERM

.core.OVER_TMP:
    ld b, $01
    ld hl, .core.ROM_P_FLAG
    jp .core.__COLOUR_FLAG

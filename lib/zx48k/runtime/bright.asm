; BRIGHT n as a statement (BRIGHT) and inside PRINT, PLOT, DRAW and CIRCLE (BRIGHT_TMP).
; n is 0 (normal), 1 (bright) or 8 (keep the screen's).
; In: A = n. Out: nothing. Destroys AF, BC, DE and HL. BRIGHT sets the permanent
; colours (the temporary ones as well); BRIGHT_TMP only the temporary ones, which
; last until the next statement's COPY_ATTR. A value out of range stops the
; program with "K Invalid colour". Cost: about 150 T-states (BRIGHT: 260).
#include once <copy_attr.asm>
#include once <colour_set.asm>

.core.BRIGHT:
    push af
    call .core.COPY_ATTR
    pop af
    call .core.BRIGHT_TMP
    jp .core.__COLOUR_TO_PERM

.core.BRIGHT_TMP:
    ld b, $40
    jp .core.__COLOUR_FLASHBRIGHT

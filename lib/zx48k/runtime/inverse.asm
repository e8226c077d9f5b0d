; INVERSE n as a statement (INVERSE) and inside PRINT, PLOT, DRAW and CIRCLE (INVERSE_TMP).
; n is 0 or 1: 1 draws ink and paper swapped (the glyph or point inverted).
; In: A = n. Out: nothing. Destroys AF, BC, DE and HL. INVERSE sets the permanent
; colours (the temporary ones as well); INVERSE_TMP only the temporary ones, which
; last until the next statement's COPY_ATTR. A value out of range stops the
; program with "K Invalid colour". Cost: about 150 T-states (INVERSE: 260).
#include once <copy_attr.asm>
#include once <colour_set.asm>

.core.INVERSE:
    push af
    call .core.COPY_ATTR
    pop af
    call .core.INVERSE_TMP
    jp .core.__COLOUR_TO_PERM

.core.INVERSE_TMP:
    ld b, $04
    ld hl, .core.ROM_P_FLAG
    jp .core.__COLOUR_FLAG

; BOLD n as a statement (BOLD) and inside PRINT, PLOT, DRAW and CIRCLE (BOLD_TMP).
; n is 0 or 1. BOLD 1 draws each glyph row ORed with itself moved one pixel right, so every stroke is two pixels wide (our extension).
; In: A = n. Out: nothing. Destroys AF, BC, DE and HL. BOLD sets the permanent
; colours (the temporary ones as well); BOLD_TMP only the temporary ones, which
; last until the next statement's COPY_ATTR. A value out of range stops the
; program with "K Invalid colour". Cost: about 150 T-states (BOLD: 260).
#include once <copy_attr.asm>
#include once <colour_set.asm>

.core.BOLD:
    push af
    call .core.COPY_ATTR
    pop af
    call .core.BOLD_TMP
    jp .core.__COLOUR_TO_PERM

.core.BOLD_TMP:
    ld b, $01
    ld hl, .core.__STYLE_FLAGS
    jp .core.__COLOUR_FLAG

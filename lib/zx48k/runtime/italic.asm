; ITALIC n as a statement (ITALIC) and inside PRINT, PLOT, DRAW and CIRCLE (ITALIC_TMP).
; n is 0 or 1. ITALIC 1 slants glyphs: rows 0-2 move one pixel right, rows 6-7 one pixel left, rows 3-5 stay (our extension).
; In: A = n. Out: nothing. Destroys AF, BC, DE and HL. ITALIC sets the permanent
; colours (the temporary ones as well); ITALIC_TMP only the temporary ones, which
; last until the next statement's COPY_ATTR. A value out of range stops the
; program with "K Invalid colour". Cost: about 150 T-states (ITALIC: 260).
#include once <copy_attr.asm>
#include once <colour_set.asm>

.core.ITALIC:
    push af
    call .core.COPY_ATTR
    pop af
    call .core.ITALIC_TMP
    jp .core.__COLOUR_TO_PERM

.core.ITALIC_TMP:
    ld b, $04
    ld hl, .core.__STYLE_FLAGS
    jp .core.__COLOUR_FLAG

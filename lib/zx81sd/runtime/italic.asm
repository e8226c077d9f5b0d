; ITALIC n as a statement (ITALIC) and inside PRINT, PLOT, DRAW and CIRCLE (ITALIC_TMP):
; the zx81sd display has no colours or styles, so both do nothing, whatever n.
; In: A = n. Out: nothing. Destroys nothing.
.core.ITALIC:
.core.ITALIC_TMP:
    ret

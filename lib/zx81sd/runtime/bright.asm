; BRIGHT n as a statement (BRIGHT) and inside PRINT, PLOT, DRAW and CIRCLE (BRIGHT_TMP):
; the zx81sd display has no colours or styles, so both do nothing, whatever n.
; In: A = n. Out: nothing. Destroys nothing.
.core.BRIGHT:
.core.BRIGHT_TMP:
    ret

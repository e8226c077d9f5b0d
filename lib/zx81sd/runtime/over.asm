; OVER n as a statement (OVER) and inside PRINT, PLOT, DRAW and CIRCLE (OVER_TMP):
; the zx81sd display has no colours or styles, so both do nothing, whatever n.
; In: A = n. Out: nothing. Destroys nothing.
.core.OVER:
.core.OVER_TMP:
    ret

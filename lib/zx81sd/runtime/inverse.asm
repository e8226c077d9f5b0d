; INVERSE n as a statement (INVERSE) and inside PRINT, PLOT, DRAW and CIRCLE (INVERSE_TMP):
; the zx81sd display has no colours or styles, so both do nothing, whatever n.
; In: A = n. Out: nothing. Destroys nothing.
.core.INVERSE:
.core.INVERSE_TMP:
    ret

; PAPER n as a statement (PAPER) and inside PRINT, PLOT, DRAW and CIRCLE (PAPER_TMP):
; the zx81sd display has no colours or styles, so both do nothing, whatever n.
; In: A = n. Out: nothing. Destroys nothing.
.core.PAPER:
.core.PAPER_TMP:
    ret

; BOLD n as a statement (BOLD) and inside PRINT, PLOT, DRAW and CIRCLE (BOLD_TMP):
; the zx81sd display has no colours or styles, so both do nothing, whatever n.
; In: A = n. Out: nothing. Destroys nothing.
.core.BOLD:
.core.BOLD_TMP:
    ret

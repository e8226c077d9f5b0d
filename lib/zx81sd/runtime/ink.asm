; INK n as a statement (INK) and inside PRINT, PLOT, DRAW and CIRCLE (INK_TMP):
; the zx81sd display has no colours or styles, so both do nothing, whatever n.
; In: A = n. Out: nothing. Destroys nothing.
.core.INK:
.core.INK_TMP:
    ret

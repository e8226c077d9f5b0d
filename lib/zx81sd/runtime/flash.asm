; FLASH n as a statement (FLASH) and inside PRINT, PLOT, DRAW and CIRCLE (FLASH_TMP):
; the zx81sd display has no colours or styles, so both do nothing, whatever n.
; In: A = n. Out: nothing. Destroys nothing.
.core.FLASH:
.core.FLASH_TMP:
    ret

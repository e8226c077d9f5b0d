; FLASH n as a statement (FLASH) and inside PRINT, PLOT, DRAW and CIRCLE (FLASH_TMP).
; n is 0 (steady), 1 (flashing) or 8 (keep the screen's).
; In: A = n. Out: nothing. Destroys AF, BC, DE and HL. FLASH sets the permanent
; colours (the temporary ones as well); FLASH_TMP only the temporary ones, which
; last until the next statement's COPY_ATTR. A value out of range stops the
; program with "K Invalid colour". Cost: about 150 T-states (FLASH: 260).
#include once <copy_attr.asm>
#include once <colour_set.asm>

.core.FLASH:
    push af
    call .core.COPY_ATTR
    pop af
    call .core.FLASH_TMP
    jp .core.__COLOUR_TO_PERM

.core.FLASH_TMP:
    ld b, $80
    jp .core.__COLOUR_FLASHBRIGHT

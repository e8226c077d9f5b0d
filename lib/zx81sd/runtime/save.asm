; SAVE "name" CODE start, length: a zx81sd program has no tape, and saving
; nothing without a word would lose the user's data, so the program stops
; with report "D" (as a ZX81 does when a SAVE is broken into).
; In: on the stack the name, start and length (never returns).
#include once <error.asm>

.core.SAVE_CODE:
    ld a, 12                    ; D
    jp .core.__ERROR

; The BREAK check the compiler puts before each line with --enable-break: when
; CAPS SHIFT and SPACE are held, the program stops with "L BREAK into program".
; In: HL = the line number (not needed: the report names the BASIC line that
; started the program); the caller's HL on the stack (removed and given back
; in HL). Out: HL as it was before the check.
; Destroys AF. Cost: 96 T-states when no BREAK.
#include once <rom.asm>
#include once <error.asm>

.core.CHECK_BREAK:
    pop hl
    ex (sp), hl
    call .core.ROM_BREAK_KEY    ; A and the flags only
    ret c
    ld a, 20
    jp .core.__ERROR

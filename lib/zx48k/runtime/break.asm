; The BREAK check the compiler puts before each line with --enable-break: when
; CAPS SHIFT and SPACE are held, the program stops with "L BREAK into program".
; In: HL = the line number (kept for the report's reader); the caller's HL on
; the stack (removed and given back in HL). Out: HL as it was before the check.
; Destroys AF. Cost: 62 T-states when no BREAK.
#include once <rom.asm>
#include once <error.asm>

.core.CHECK_BREAK:
    ld (.core.__BREAK_LINE), hl
    pop hl
    ex (sp), hl
    push hl
    call .core.ROM_BREAK_KEY
    pop hl
    ret c
    ld a, 20
    jp .core.__ERROR

.core.__BREAK_LINE:
    DEFW 0

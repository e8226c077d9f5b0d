; LOAD "name" CODE start, length and VERIFY: a zx81sd program has no tape, so
; nothing is loaded (the memory keeps what it holds); the operands are taken
; off the stack and the name's copy is freed, as on the Spectrum.
; In: on the stack, pushed in this order (all removed): the name (a string,
; freed), start, length, and the load flag (as "push af" leaves it).
; Out: nothing. Destroys AF, BC, DE and HL.
#include once <mem/free.asm>

.core.LOAD_CODE:
    pop de
    pop af
    pop hl
    pop hl
    pop hl
    push de
    jp .core.__MEM_FREE

; What the shared float routines know as the Spectrum ROM's entry points, on a
; zx81sd machine, which has no ROM: the calculator behind RST 28h is our own
; (calc/calc.asm), and these names lead to its entry points; the system
; variables that the shared routines read are words of our own. One entry per
; line, sorted by name.
#include once <calc/calc.asm>
.core.ROM_FRAMES EQU .core.__ZX81_FRAMES        ; frames counted by PAUSE (3 bytes)
.core.ROM_SEED EQU .core.__ZX81_SEED            ; the seed of RND
.core.ROM_STK_FETCH EQU .core.__FPC_STK_FETCH   ; the last calculator value into A, E, D, C, B
.core.ROM_STK_STORE EQU .core.__FPC_STK_STORE   ; A, E, D, C, B onto the calculator stack

.core.__ZX81_FRAMES:
    defb 0, 0, 0
.core.__ZX81_SEED:
    defw 0

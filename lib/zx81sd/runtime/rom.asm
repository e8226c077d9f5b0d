; What the shared float routines know as the Spectrum ROM's entry points, on a
; zx81sd machine, which has no ROM: the calculator behind RST 28h is our own
; (calc/calc.asm), and these names lead to its entry points. One entry per
; line, sorted by name.
#include once <calc/calc.asm>
.core.ROM_STK_FETCH EQU .core.__FPC_STK_FETCH   ; the last calculator value into A, E, D, C, B
.core.ROM_STK_STORE EQU .core.__FPC_STK_STORE   ; A, E, D, C, B onto the calculator stack

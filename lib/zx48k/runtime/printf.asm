; PRINT of the float in A, E, D, C, B: exactly the characters that Sinclair
; BASIC's PRINT shows for it (E-notation, 8 significant digits, "0." forms,
; "-"), since the ROM's PRINT-FP makes them (see fptotext.asm).
; Destroys A, BC, DE, HL, F and the alternate registers.
#include once <fptotext.asm>
#include once <printnum.asm>
.core.__PRINTF:
    call .core.__FPTOTEXT
.core.__PRINTF_LOOP:
    ld a, (hl)
    inc hl
    call .core.__PRINTNUM_CHAR
    djnz .core.__PRINTF_LOOP
    ret

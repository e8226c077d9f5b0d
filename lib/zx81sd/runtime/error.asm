; ERROR n and STOP: end the program with one of the reports shown on the
; display where a ZX81 shows them: the report's character at the start of the
; bottom line (row 23), then the machine halted (DI, HALT): a zx81sd program
; has nothing to return to.
; In: A = the report code minus 1 (0 "1" ... 8 "9 STOP statement", 9 "A",
; 10 "B Integer out of range"...), as RST 8 takes it on the Spectrum.
; Never returns. Other runtime routines jump here to report their errors.
#include once <print.asm>

.core.__ERROR:
.core.__STOP:
    di
    ld (.core.__ERROR_CODE), a
    ld hl, 23 * 256
    ld (.core.__PRINT_POS), hl
    ld a, (.core.__ERROR_CODE)
    add a, 1Dh                  ; "1" for 0 ... "9" for 8, "A" (26h) for 9 ...
    call .core.__PRINT_CODE_A
    di
    halt
.core.__ERROR_CODE:
    defb 0

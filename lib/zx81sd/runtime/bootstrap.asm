; The start of every zx81sd program (the compiler always includes this file):
; the display file, 24 lines of 32 characters each ended by HALT (76h), with
; the first HALT at .core.__ZX81_DFILE, and the init routine that points the
; system variable D_FILE (400Ch) at it and clears it.
;
; The program frame starts the program at 256 with interrupts off, the stack
; at 7FFFh and the heap at 8100h; every zx81sd runtime routine runs with
; interrupts off unless its header says otherwise. There is no ROM: RST 28h
; is our calculator (calc/calc.asm), and the restarts 08h, 10h, 18h, 20h and
; 30h stop the machine (DI, HALT), which is where the errors of the shared
; routines that report through RST 8 end.
;
; The program's code and data must end below 400Ch, where D_FILE lies (the
; init routine writes that word): about 15.7 KB from 256 on.
#init ".core.__ZX81_BOOT"
#include once <cls.asm>
#include once <calc/calc.asm>

.core.__ZX81_D_FILE EQU 400Ch

.core.__ZX81_BOOT:
    ld hl, .core.__ZX81_DFILE
    ld (.core.__ZX81_D_FILE), hl
    jp .core.CLS

.core.__ZX81_DFILE:
    defs 1 + 24 * 33, 76h

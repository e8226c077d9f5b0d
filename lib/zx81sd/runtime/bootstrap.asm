; The start of every zx81sd program (the compiler always includes this file):
; the display file, 24 lines of 32 characters each ended by HALT (76h), with
; the first HALT at .core.__ZX81_DFILE, and the init routine that points the
; system variable D_FILE (400Ch) at it and clears it.
;
; The program frame starts the program at 256 with interrupts off, the stack
; at 7FFFh and the heap at 8100h; every zx81sd runtime routine runs with
; interrupts off unless its header says otherwise. There is no ROM: RST 28h
; is our calculator (calc/calc.asm), and the restarts 10h, 18h, 20h and 30h
; stop the machine (DI, HALT). RST 8, through which the shared routines and
; the calculator report their errors (the report code minus 1 in the byte
; after it, as on the Spectrum), is pointed by the init routine at the report
; routine of error.asm: the report shown on the bottom line, then DI, HALT.
;
; The program's code and data must end below 400Ch, where D_FILE lies (the
; init routine writes that word): about 15.6 KB from 256 on. The compiler
; refuses a larger program.
#init ".core.__ZX81_BOOT"
#include once <cls.asm>
#include once <error.asm>
#include once <calc/calc.asm>

.core.__ZX81_D_FILE EQU 400Ch

.core.__ZX81_BOOT:
    ld a, 0C3h                  ; jp .core.__ZX81_RST8 over the frame's DI, HALT at 8
    ld (0008h), a
    ld hl, .core.__ZX81_RST8
    ld (0009h), hl
    ld hl, .core.__ZX81_DFILE
    ld (.core.__ZX81_D_FILE), hl
    jp .core.CLS

.core.__ZX81_RST8:
    pop hl
    ld a, (hl)
    jp .core.__ERROR

.core.__ZX81_DFILE:
    defs 1 + 24 * 33, 76h

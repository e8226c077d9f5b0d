; BEEP duration, pitch with operands known only when running: the ROM's own
; BEEP, so the pitch scale (semitones from middle C), the timing and the
; errors are Sinclair BASIC's: a duration above 10 or a pitch out of range
; stops the program with "B Integer out of range".
; In: the pitch as a float on the stack (6 bytes, removed), the duration as a
; float in A, E, D, C, B. Out: nothing. Destroys AF, BC, DE, HL and the
; alternate registers. Disables interrupts while it sounds and enables them after.
#include once <rom.asm>

.core.BEEP:
    call .core.ROM_STK_STORE
    pop hl
    pop af
    pop de
    pop bc
    push hl
    call .core.ROM_STK_STORE
    push ix
    call .core.ROM_BEEP
    pop ix
    ret

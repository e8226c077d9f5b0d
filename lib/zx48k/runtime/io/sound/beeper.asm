; BEEP with both operands known when compiling: the ROM's BEEPER with the
; cycle count and the half-period that the compiler worked out, so the tone
; is the one Sinclair BASIC's BEEP makes for the same operands.
; In: the half-period on the stack (the ROM's HL: 437500 / f - 30.125, removed),
; HL = the number of cycles (f * duration). Out: nothing. Destroys AF, BC, DE,
; HL. Disables interrupts while it sounds and enables them after.
#include once <rom.asm>

.core.__BEEPER:
    ex de, hl
    pop hl
    ex (sp), hl
    push ix
    call .core.ROM_BEEPER
    pop ix
    ret

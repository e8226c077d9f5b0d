; BEEP with operands known when compiling: the ZX81 has no sound, so nothing
; is played; the half-period is taken off the stack as on the Spectrum.
; In: the half-period on the stack (removed), HL = the number of cycles.
; Out: nothing. Destroys DE.
.core.__BEEPER:
    pop de
    inc sp
    inc sp
    ex de, hl
    jp (hl)

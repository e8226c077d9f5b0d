; BEEP duration, pitch: the ZX81 has no sound, so nothing is played; the
; operands are taken off the stack as on the Spectrum.
; In: the pitch as a float on the stack (6 bytes, removed), the duration as a
; float in A, E, D, C, B. Out: nothing. Destroys HL.
.core.BEEP:
    pop hl
    inc sp
    inc sp
    inc sp
    inc sp
    inc sp
    inc sp
    jp (hl)

; PAUSE n: waits n interrupts (the machine's 50 Hz frames), or less when a key
; is pressed; PAUSE 0 waits for a key only. Each frame is "ei" and "halt": the
; frame's interrupt routine returns with interrupts off, and they stay off
; when PAUSE returns. The frames waited are counted in .core.ROM_FRAMES (RND's
; seed source for RANDOMIZE 0).
; In: HL = n. Out: nothing. Destroys AF and BC.
#include once <rom.asm>

.core.__PAUSE:
    ld b, h
    ld c, l
.core.__PAUSE_LOOP:
    ei
    halt
    push hl
    ld hl, (.core.ROM_FRAMES)
    inc hl
    ld (.core.ROM_FRAMES), hl
    pop hl
    xor a
    in a, (0FEh)                ; every half-row at once
    cpl
    and 1Fh
    ret nz                      ; a key
    ld a, b
    or c
    jr z, .core.__PAUSE_LOOP    ; PAUSE 0
    dec bc
    ld a, b
    or c
    jr nz, .core.__PAUSE_LOOP
    ret

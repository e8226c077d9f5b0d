; PAUSE n: waits n frames (1/50 s each), or less when a key is pressed; PAUSE 0
; waits for a key only. Like Sinclair BASIC, a key counts when the ROM's
; keyboard interrupt has seen it newly pressed (bit 5 of FLAGS, cleared on exit).
; In: HL = n. Out: nothing. Destroys AF and BC. Enables interrupts (HALT
; needs them).
#include once <rom.asm>

.core.__PAUSE:
    ld b, h
    ld c, l
    ei
.core.__PAUSE_LOOP:
    halt
    dec bc
    ld a, b
    or c
    jr z, .core.__PAUSE_END
    ld a, b
    and c
    inc a
    jr nz, .core.__PAUSE_KEY
    inc bc
.core.__PAUSE_KEY:
    bit 5, (iy + 1)
    jr z, .core.__PAUSE_LOOP
.core.__PAUSE_END:
    res 5, (iy + 1)
    ret

; BORDER n: the border colour, and the lower screen's attribute (BORDCR: paper
; n, ink white on a dark border, black on a light one), as Sinclair BASIC sets it.
; In: A = n, 0-7; a larger n stops the program with "K Invalid colour".
; Out: nothing. Destroys AF. Cost: 71 T-states.
#include once <rom.asm>
#include once <error.asm>

.core.BORDER:
    cp 8
    jr nc, .core.__BORDER_INVALID
    out ($FE), a
    rlca
    rlca
    rlca
    bit 5, a
    jr nz, .core.__BORDER_LIGHT
    xor $07
.core.__BORDER_LIGHT:
    ld (.core.ROM_BORDCR), a
    ret
.core.__BORDER_INVALID:
    ld a, 19
    jp .core.__ERROR

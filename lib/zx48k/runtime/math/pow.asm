; Float power: the base on the stack under the return address (removed), the
; exponent in A, E, D, C, B; base ^ exponent in A, E, D, C, B. Native code
; taking the ROM calculator's steps for Sinclair BASIC's "^", so the bytes are
; the ones it gets: EXP (exponent * LN base); 0 ^ 0 = 1, 0 ^ y = 0 for y > 0,
; 0 ^ y for y < 0 stops with "6 Number too big" and a negative base with
; "A Invalid argument".
; Destroys HL, F and the alternate registers. Cost: about 80000-110000 T-states.
#include once <math/logn.asm>
#include once <math/exp.asm>
.core.__POW:
    ld hl, .core.__POW_Y
    call .core.__STOREF
    pop hl
    pop af
    pop de
    pop bc
    push hl
.core.__POW_XY:
    ld l, a
    or e
    or d
    or c
    ld a, l
    jr z, .core.__POW_X0        ; the calculator's zero test: the first four bytes
    call .core.LN
    ld hl, .core.__FM_T
    call .core.__STOREF
    ld hl, .core.__POW_Y
    call .core.__LOADF
    ld hl, .core.__FM_T
    call .core.__FM_MULM        ; y ln x
    jp .core.EXP
.core.__POW_X0:
    ld hl, .core.__POW_Y
    call .core.__LOADF
    ld l, a
    or e
    or d
    or c
    jr z, .core.__POW_ONE       ; 0 ^ 0
    bit 7, e
    jp z, .core.__FM_INT_ZERO   ; 0 ^ y, y > 0
.core.__POW_BY_ZERO:
    rst 8
    defb 5                      ; "6 Number too big"
.core.__POW_ONE:
    ld hl, .core.__FM_ONE
    jp .core.__LOADF

.core.__POW_Y:
    defs 5

; ATN of the float in A, E, D, C, B; the result in A, E, D, C, B. Native code
; taking the ROM calculator's steps, so the bytes are those BASIC gets: for
; |x| from 1 on, y = -1 / x and a = pi/2 with the sign of x, else y = x and
; a = 0; then a + y S, S the series of 12 terms in 2 y^2 - 1.
; Destroys HL, F and the alternate registers. Cost: about 45000-60000 T-states.
#include once <math/fmath.asm>
#include once <math/fmdiv.asm>
.core.ATAN:
    cp 81h
    jr c, .core.__ATAN_SMALL
    ld hl, .core.__FM_U
    call .core.__STOREF
    ld a, e
    and 80h
    xor 49h                     ; pi/2 with the sign of x
    ld (.core.__FM_V + 1), a
    ld hl, (.core.__FM_PI2 + 2)
    ld (.core.__FM_V + 2), hl
    ld a, (.core.__FM_PI2 + 4)
    ld (.core.__FM_V + 4), a
    ld a, 81h
    ld (.core.__FM_V), a
    ld e, 80h                   ; -1
    ld d, 0
    ld c, d
    ld b, d
    ld hl, .core.__FM_U
    call .core.__FM_DIVM        ; y = -1 / x
    jr .core.__ATAN_CASES
.core.__ATAN_SMALL:
    ld hl, .core.__FM_V
    ld (hl), 0                  ; a = 0
    inc hl
    ld (hl), 0
    inc hl
    ld (hl), 0
    inc hl
    ld (hl), 0
    inc hl
    ld (hl), 0
.core.__ATAN_CASES:
    ld hl, .core.__FM_U
    call .core.__STOREF         ; y
    ld hl, .core.__FM_U
    call .core.__FM_MULM
    call .core.__FM_DOUBLE
    ld hl, .core.__FM_ONE
    call .core.__FM_SUBM        ; 2 y^2 - 1
    ld hl, .core.__ATAN_SERIES
    call .core.__FM_SERIES
    ld hl, .core.__FM_T
    call .core.__STOREF
    ld hl, .core.__FM_U
    call .core.__LOADF
    ld hl, .core.__FM_T
    call .core.__FM_MULM        ; y S
    ld hl, .core.__FM_T
    call .core.__STOREF
    ld hl, .core.__FM_V
    call .core.__LOADF
    ld hl, .core.__FM_T
    jp .core.__FM_ADDM          ; a + y S

.core.__ATAN_SERIES:
    defb 12
    defb 60h, 0B2h, 00h, 00h, 00h
    defb 63h, 0Eh, 00h, 00h, 00h
    defb 65h, 0E4h, 8Dh, 00h, 00h
    defb 68h, 39h, 0BCh, 00h, 00h
    defb 6Bh, 98h, 0FDh, 00h, 00h
    defb 6Eh, 00h, 36h, 75h, 00h
    defb 70h, 0DBh, 0E8h, 0B4h, 00h
    defb 73h, 42h, 0C4h, 00h, 00h
    defb 76h, 0B5h, 09h, 36h, 0BEh
    defb 79h, 36h, 73h, 1Bh, 5Dh
    defb 7Ch, 0D8h, 0DEh, 63h, 0BEh
    defb 80h, 61h, 0A1h, 0B3h, 0Ch

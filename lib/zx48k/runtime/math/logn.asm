; LN of the float in A, E, D, C, B; the result in A, E, D, C, B. An argument of
; 0 or below stops with "A Invalid argument". Native code taking the ROM
; calculator's steps, so the bytes are those Sinclair BASIC gets: x = m 2^e with
; m from 0.8 to 1.6 (e one less and m doubled when the mantissa m from 0.5 to 1
; is not above 0.8), then e ln 2 + u S, u = (m - 0.5) - 0.5, S the series of 12
; terms in 2.5 u - 0.5.
; Destroys HL, F and the alternate registers. Cost: about 45000-60000 T-states.
#include once <math/fmath.asm>
.core.LN:
    or a
    jp z, .core.__LN_BAD
    bit 7, e
    jp nz, .core.__LN_BAD
    ld h, a                     ; the exponent byte
    ld a, e
    or 80h
    cp 0CCh
    jr nz, .core.__LN_COMPARED
    ld a, d
    cp 0CCh
    jr nz, .core.__LN_COMPARED
    ld a, c
    cp 0CCh
    jr nz, .core.__LN_COMPARED
    ld a, b
    cp 0CDh
.core.__LN_COMPARED:
    ld a, 80h                   ; m from 0.5 to 1
    jr z, .core.__LN_LOW
    jr nc, .core.__LN_M
.core.__LN_LOW:
    dec h                       ; m not above 0.8: e - 1 and m doubled
    inc a
.core.__LN_M:
    push hl
    ld hl, .core.__FM_U
    call .core.__STOREF
    pop af
    sub 80h                     ; e
    call .core.__FM_I8TOF
    ld hl, .core.__LN_LN2
    call .core.__FM_MULM        ; e ln 2
    ld hl, .core.__FM_V
    call .core.__STOREF
    ld hl, .core.__FM_U
    call .core.__LOADF
    ld hl, .core.__FM_HALF
    call .core.__FM_SUBM
    ld hl, .core.__FM_HALF
    call .core.__FM_SUBM        ; u
    ld hl, .core.__FM_U
    call .core.__STOREF
    ld hl, .core.__LN_2_5
    call .core.__FM_MULM
    ld hl, .core.__FM_HALF
    call .core.__FM_SUBM        ; 2.5 u - 0.5
    ld hl, .core.__LN_SERIES
    call .core.__FM_SERIES
    ld hl, .core.__FM_T
    call .core.__STOREF
    ld hl, .core.__FM_U
    call .core.__LOADF
    ld hl, .core.__FM_T
    call .core.__FM_MULM        ; u S
    ld hl, .core.__FM_T
    call .core.__STOREF
    ld hl, .core.__FM_V
    call .core.__LOADF
    ld hl, .core.__FM_T
    jp .core.__FM_ADDM          ; e ln 2 + u S
.core.__LN_BAD:
    rst 8
    defb 9                      ; "A Invalid argument"

.core.__LN_LN2:
    defb 80h, 31h, 72h, 17h, 0F8h
.core.__LN_2_5:
    defb 82h, 20h, 00h, 00h, 00h
.core.__LN_SERIES:
    defb 12
    defb 61h, 0ACh, 00h, 00h, 00h
    defb 64h, 09h, 00h, 00h, 00h
    defb 66h, 0DAh, 0A5h, 00h, 00h
    defb 69h, 30h, 0C5h, 00h, 00h
    defb 6Ch, 90h, 0AAh, 00h, 00h
    defb 6Eh, 70h, 6Fh, 61h, 00h
    defb 71h, 0CBh, 0DAh, 96h, 00h
    defb 74h, 31h, 9Fh, 0B4h, 00h
    defb 77h, 0A0h, 0FEh, 5Ch, 0FCh
    defb 7Ah, 1Bh, 43h, 0CAh, 36h
    defb 7Dh, 0A7h, 9Ch, 7Eh, 5Eh
    defb 80h, 6Eh, 23h, 80h, 93h

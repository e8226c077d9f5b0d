; EXP of the float in A, E, D, C, B; the result in A, E, D, C, B. A result too
; big stops with "6 Number too big". Native code taking the ROM calculator's
; steps, so the bytes are those Sinclair BASIC gets: y = x / ln 2, n = INT y,
; 2^(y - n) from the series of 8 terms in 2 (y - n) - 1, and n added to its
; exponent (a result below the range is 0).
; Destroys HL, F and the alternate registers. Cost: about 35000-45000 T-states.
#include once <math/fmath.asm>
.core.EXP:
    ld hl, .core.__EXP_INV_LN2
    call .core.__FM_MULM        ; y
    ld hl, .core.__FM_Y
    call .core.__STOREF
    call .core.__FM_INT
    ld hl, .core.__FM_N
    call .core.__STOREF
    ld hl, .core.__FM_Y
    call .core.__LOADF
    ld hl, .core.__FM_N
    call .core.__FM_SUBM        ; f = y - n
    call .core.__FM_DOUBLE
    ld hl, .core.__FM_ONE
    call .core.__FM_SUBM        ; 2 f - 1
    ld hl, .core.__EXP_SERIES
    call .core.__FM_SERIES      ; 2^f
; n added to the exponent of 2^f: |n| from n's first mantissa byte.
    ld (.core.__FM_T), a        ; the exponent of 2^f
    ld a, (.core.__FM_N)
    or a
    jr z, .core.__EXP_SAME      ; n = 0
    cp 89h
    jr nc, .core.__EXP_FAR      ; |n| above 255
    ld l, a
    ld a, (.core.__FM_N + 1)
    or 80h
    ld h, a
.core.__EXP_SHIFT:
    ld a, l
    cp 88h
    jr z, .core.__EXP_SHIFTED
    srl h
    inc l
    jr .core.__EXP_SHIFT
.core.__EXP_SHIFTED:
    ld a, (.core.__FM_N + 1)
    rla                         ; the sign of n
    ld a, (.core.__FM_T)
    jr c, .core.__EXP_DOWN
    add a, h
    ret nc
.core.__EXP_BIG:
    rst 8
    defb 5                      ; "6 Number too big"
.core.__EXP_DOWN:
    sub h
    jp z, .core.__FM_INT_ZERO   ; below the range: 0
    jp c, .core.__FM_INT_ZERO
    ret
.core.__EXP_SAME:
    ld a, (.core.__FM_T)
    ret
.core.__EXP_FAR:
    ld a, (.core.__FM_N + 1)
    rla
    jp c, .core.__FM_INT_ZERO
    jr .core.__EXP_BIG

.core.__EXP_INV_LN2:
    defb 81h, 38h, 0AAh, 3Bh, 29h
.core.__EXP_SERIES:
    defb 8
    defb 63h, 36h, 00h, 00h, 00h
    defb 68h, 65h, 66h, 00h, 00h
    defb 6Dh, 78h, 65h, 40h, 00h
    defb 72h, 60h, 32h, 0C9h, 00h
    defb 77h, 21h, 0F7h, 0AFh, 24h
    defb 7Bh, 2Fh, 0B0h, 0B0h, 14h
    defb 7Eh, 7Eh, 0BBh, 94h, 58h
    defb 81h, 3Ah, 7Eh, 0F8h, 0CFh

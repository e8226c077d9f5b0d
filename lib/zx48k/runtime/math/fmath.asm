; The shared steps of the native maths functions (LN, EXP, SIN, COS, TAN,
; SQR and power). They take the ROM calculator's methods operation for
; operation: the same reductions, the same series generator with the same
; constants and the same rounded additions, subtractions, multiplications and
; divisions in the same order, each done by the runtime's own float routines
; (which give the calculator's bytes), so the results are the bytes Sinclair
; BASIC gets. The values live in A, E, D, C, B and in the work slots below.
;
; .core.__FM_ADDM, __FM_SUBM, __FM_MULM (and __FM_DIVM in math/fmdiv.asm):
;   A..B := A..B op the float at HL (A..B the left operand). Destroy HL, F and
;   the alternate registers.
; .core.__FM_SERIES: the calculator's series generator. In: the argument Z in
;   A..B, HL = a count N and then N five-byte constants. Out: A..B = the sum of
;   N Chebyshev terms in Z as the calculator forms it:
;     M0 = 2Z; T = 0; M2 = 0; N times: M1 = M2, M2 = T, T = T*M0 - M1 + c;
;     then T - M1.
; .core.__FM_INT: A..B := the calculator's "int" of A..B (the largest whole
;   number not above it, exactly).
; .core.__FM_I8TOF: A..B := the signed byte in A as a float.
; .core.__FM_ARGT: the calculator's reduction of an angle: A..B = x; out:
;   A..B = z from -1 to 1 (a quarter turn each unit) and __FM_FOLD nonzero
;   when |4y| (y = x / (2 pi) less the nearest whole number) was above 1.
; .core.__FM_SIN_Z: A..B := z times the sine series in 2 z^2 - 1.
#include once <iloadf.asm>
#include once <storef.asm>
#include once <arith/addf.asm>
#include once <arith/subf.asm>
#include once <arith/mulf.asm>

.core.__FM_ADDM:
    push bc
    push de
    push af
    call .core.__LOADF
    call .core.__ADDF
    ret

.core.__FM_SUBM:
    push bc
    push de
    push af
    call .core.__LOADF
    call .core.__SUBF
    ret

.core.__FM_MULM:
    push bc
    push de
    push af
    call .core.__LOADF
    call .core.__MULF
    ret

; A..B := A..B + A..B, as the calculator's "duplicate, addition".
.core.__FM_DOUBLE:
    push bc
    push de
    push af
    call .core.__ADDF
    ret

.core.__FM_SERIES:
    push af
    ld a, (hl)
    inc hl
    ld (.core.__FM_PTR), hl
    ld (.core.__FM_COUNT), a
    pop af
    call .core.__FM_DOUBLE
    ld hl, .core.__FM_M0
    call .core.__STOREF
    xor a
    ld e, a
    ld d, a
    ld c, a
    ld b, a
    ld hl, .core.__FM_M2
    call .core.__STOREF
.core.__FM_SERIES_LOOP:
    ld hl, (.core.__FM_M2)
    ld (.core.__FM_M1), hl
    ld hl, (.core.__FM_M2 + 2)
    ld (.core.__FM_M1 + 2), hl
    ld hl, (.core.__FM_M2 + 3)
    ld (.core.__FM_M1 + 3), hl
    ld hl, .core.__FM_M2
    call .core.__STOREF
    ld hl, .core.__FM_M0
    call .core.__FM_MULM
    ld hl, .core.__FM_M1
    call .core.__FM_SUBM
    ld hl, (.core.__FM_PTR)
    push hl
    call .core.__FM_ADDM
    pop hl
    inc hl
    inc hl
    inc hl
    inc hl
    inc hl
    ld (.core.__FM_PTR), hl
    ld hl, .core.__FM_COUNT
    dec (hl)
    jr nz, .core.__FM_SERIES_LOOP
    ld hl, .core.__FM_M1
    jp .core.__FM_SUBM

.core.__FM_INT:
    or a
    jr z, .core.__FM_INT_ZERO
    cp 81h
    jr nc, .core.__FM_INT_WHOLE
    bit 7, e
    jr z, .core.__FM_INT_ZERO
.core.__FM_INT_MINUS1:
    ld a, 81h
    ld e, 80h
    ld d, 0
    ld c, d
    ld b, d
    ret
.core.__FM_INT_ZERO:
    xor a
    ld e, a
    ld d, a
    ld c, a
    ld b, a
    ret
.core.__FM_INT_WHOLE:
    cp 0A0h
    ret nc                      ; no fraction bits
.core.__FM_INT_CUT:
; Clear the A0h - A fraction bits, L gathering those that were set.
    push af
    neg
    add a, 0A0h
    ld l, 0
    sub 8
    jr c, .core.__FM_INT_B
    ld l, b
    ld b, 0
    jr z, .core.__FM_INT_CUT_DONE
    sub 8
    jr c, .core.__FM_INT_C
    ld h, a
    ld a, c
    or l
    ld l, a
    ld c, 0
    ld a, h
    or a
    jr z, .core.__FM_INT_CUT_DONE
    sub 8
    jr c, .core.__FM_INT_D
    ld h, a
    ld a, d
    or l
    ld l, a
    ld d, 0
    ld a, h
    or a
    jr z, .core.__FM_INT_CUT_DONE
; 1 to 7 bits of E (never its top bit: the exponent is 81h at least).
    call .core.__FM_INT_MASK
    cpl
    and e
    or l
    ld l, a
    ld a, h
    and e
    ld e, a
    jr .core.__FM_INT_CUT_DONE
.core.__FM_INT_D:
    add a, 8
    call .core.__FM_INT_MASK
    cpl
    and d
    or l
    ld l, a
    ld a, h
    and d
    ld d, a
    jr .core.__FM_INT_CUT_DONE
.core.__FM_INT_C:
    add a, 8
    call .core.__FM_INT_MASK
    cpl
    and c
    or l
    ld l, a
    ld a, h
    and c
    ld c, a
    jr .core.__FM_INT_CUT_DONE
.core.__FM_INT_B:
    add a, 8
    call .core.__FM_INT_MASK
    cpl
    and b
    ld l, a
    ld a, h
    and b
    ld b, a
.core.__FM_INT_CUT_DONE:
    pop af
    bit 7, e
    ret z                       ; positive: the cut value
    inc l
    dec l
    ret z                       ; a negative whole number
; A negative number with a fraction: one less than the cut value.
    push bc
    push de
    push af
    ld a, 81h
    ld e, 0
    ld d, e
    ld c, e
    ld b, e
    call .core.__SUBF
    ret

; H = A = 0FFh shifted left by A (1 to 7) places.
.core.__FM_INT_MASK:
    ld h, a
    ld a, 0FFh
.core.__FM_INT_MASK_LOOP:
    add a, a
    dec h
    jr nz, .core.__FM_INT_MASK_LOOP
    ld h, a
    ret

.core.__FM_I8TOF:
    or a
    jp z, .core.__FM_INT_ZERO
    ld e, a
    jp p, .core.__FM_I8TOF_POSITIVE
    neg
.core.__FM_I8TOF_POSITIVE:
    ld l, a                     ; the magnitude, 1 to 128
    ld h, 88h
.core.__FM_I8TOF_NORMALISE:
    bit 7, l
    jr nz, .core.__FM_I8TOF_DONE
    sla l
    dec h
    jr .core.__FM_I8TOF_NORMALISE
.core.__FM_I8TOF_DONE:
    ld a, e
    and 80h                     ; the sign
    xor l
    xor 80h                     ; in place of the top bit
    ld e, a
    ld a, h
    ld d, 0
    ld c, d
    ld b, d
    ret

.core.__FM_ARGT:
    ld hl, .core.__FM_INV_2PI
    call .core.__FM_MULM        ; y = x / (2 pi)
    ld hl, .core.__FM_Y
    call .core.__STOREF
    ld hl, .core.__FM_HALF
    call .core.__FM_ADDM
    call .core.__FM_INT
    ld hl, .core.__FM_N
    call .core.__STOREF
    ld hl, .core.__FM_Y
    call .core.__LOADF
    ld hl, .core.__FM_N
    call .core.__FM_SUBM        ; y from -0.5 to 0.5
    call .core.__FM_DOUBLE
    call .core.__FM_DOUBLE      ; v = 4 y
    ld hl, .core.__FM_Y
    call .core.__STOREF
    res 7, e
    ld hl, .core.__FM_ONE
    call .core.__FM_SUBM        ; |v| - 1
    ld h, 0
    or a
    jr z, .core.__FM_ARGT_FLAG
    bit 7, e
    jr nz, .core.__FM_ARGT_FLAG
    dec h
.core.__FM_ARGT_FLAG:
    ld l, a
    ld a, h
    ld (.core.__FM_FOLD), a
    or a
    ld a, l
    jr nz, .core.__FM_ARGT_FOLD
    ld hl, .core.__FM_Y
    jp .core.__LOADF            ; z = v
.core.__FM_ARGT_FOLD:
    ld hl, .core.__FM_ONE
    call .core.__FM_SUBM        ; |v| - 2
    ld hl, .core.__FM_Y + 1
    bit 7, (hl)
    ret nz                      ; v < 0: z = |v| - 2
.core.__FM_NEGATE:
    or a
    ret z
    ld l, a
    ld a, e
    xor 80h
    ld e, a
    ld a, l
    ret

.core.__FM_SIN_Z:
    ld hl, .core.__FM_Z
    call .core.__STOREF
    ld hl, .core.__FM_Z
    call .core.__FM_MULM        ; z * z
    call .core.__FM_DOUBLE
    ld hl, .core.__FM_ONE
    call .core.__FM_SUBM        ; 2 z^2 - 1
    ld hl, .core.__FM_SIN_SERIES
    call .core.__FM_SERIES
    ld hl, .core.__FM_T
    call .core.__STOREF
    ld hl, .core.__FM_Z
    call .core.__LOADF
    ld hl, .core.__FM_T
    jp .core.__FM_MULM          ; z times the series

.core.__FM_INV_2PI:
    defb 7Eh, 22h, 0F9h, 83h, 6Eh
.core.__FM_HALF:
    defb 80h, 0, 0, 0, 0
.core.__FM_ONE:
    defb 81h, 0, 0, 0, 0
.core.__FM_PI2:
    defb 81h, 49h, 0Fh, 0DAh, 0A2h
.core.__FM_SIN_SERIES:
    defb 6
    defb 64h, 0E6h, 00h, 00h, 00h
    defb 6Ch, 1Fh, 0Bh, 00h, 00h
    defb 73h, 8Fh, 38h, 0EEh, 00h
    defb 79h, 15h, 63h, 0BBh, 23h
    defb 7Eh, 92h, 0Dh, 0CDh, 0EDh
    defb 81h, 23h, 5Dh, 1Bh, 0EAh

; The work slots.
.core.__FM_PTR:
    defw 0
.core.__FM_COUNT:
    defb 0
.core.__FM_FOLD:
    defb 0
.core.__FM_M0:
    defs 5
.core.__FM_M1:
    defs 5
.core.__FM_M2:
    defs 5
.core.__FM_T:
    defs 5
.core.__FM_Y:
    defs 5
.core.__FM_N:
    defs 5
.core.__FM_Z:
    defs 5
.core.__FM_U:
    defs 5
.core.__FM_V:
    defs 5

; The calculator's functions of the last value: 28h sqr, 26h exp, 25h ln,
; 1Fh sin, 20h cos, 21h tan, 24h atn, 22h asn, 23h acs, 06h to-power (x, y
; become x ^ y), and 39h get-argt. They are literal sequences of the
; calculator, with the Spectrum calculator's methods and coefficients, so that
; on our arithmetic (which gives the same bytes as the Spectrum's) they give
; the Spectrum's results:
;   sqr  Newton's steps g = (x / g + g) / 2 from the exponent halved, until
;        a step changes nothing (memories 3 and 4);
;   exp  x / ln 2 = n + f, 2^f from a series of 8 terms in 2f - 1, n added
;        to the exponent (memory 3);
;   ln   x = m 2^e with m from 0.8 to 1.6, e ln 2 plus (m - 1) times a series
;        of 12 terms in 2.5 (m - 1) - 0.5;
;   get-argt  x / (2 pi) reduced to z from -1 to 1 (a quarter turn each
;        unit), memory 0 set when |z| was folded back from above 1;
;   sin  z times a series of 6 terms in 2 z^2 - 1; cos = sin of 1 - |z|,
;        its sign from memory 0; tan = sin / cos;
;   atn  |x| from 1 on through pi/2 - atn (1 / x); y times a series of 12
;        terms in 2 y^2 - 1; asn x = 2 atn (x / (1 + sqr (1 - x^2)));
;        acs x = pi/2 - asn x;
;   to-power  exp (y ln x); 0 ^ 0 = 1, 0 ^ y = 0 for y > 0.
; The series use memories 0 to 2. sqr and ln of a negative number (ln of 0
; too) stop with report A (RST 8); 0 ^ y for a negative y and a result too
; large stop with report 6. Destroy AF, BC, DE, HL.
; Cost: about 60000-250000 T-states.
#include once <u32tofreg.asm>

; 3Dh re-stack: every value is in the full form already.
.core.__FPC_RESTACK:
    ret

.core.__FPC_SQR:
    call .core.FP_CALC_ENTRY
    defb 0C3h, 38h              ; st-mem-3
    ld a, (hl)
    and a
    ret z                       ; sqr 0 = 0
    inc hl
    bit 7, (hl)
    jp nz, .core.__FPC_BAD
; The first guess: x with its power of two halved (rounded up).
    ld hl, .core.__FPC_MEM + 15
    ld a, (hl)
    xor 80h
    sra a
    inc a
    jr z, .core.__FPC_SQR_GUESS
    jp p, .core.__FPC_SQR_GUESS
    dec a
.core.__FPC_SQR_GUESS:
    xor 80h
    ld (hl), a
    call .core.FP_CALC_ENTRY
.core.__FPC_SQR_STEP:
    defb 31h, 0E3h, 0C4h, 05h   ; x, x / g (g in memory 4)
    defb 0E3h, 0Fh, 0A2h, 04h   ; x, the next guess
    defb 0C3h, 0E4h, 03h, 2Ah   ; x, |next - g|
    defb 37h, 00h               ; greater-0, jump-true
    defb .core.__FPC_SQR_STEP - $
    defb 02h, 0E3h, 38h
    ret

.core.__FPC_EXP:
    call .core.FP_CALC_ENTRY
    defb 34h, 0F1h, 38h, 0AAh, 3Bh, 29h ; 1 / ln 2
    defb 04h, 31h, 27h, 0C3h    ; y, n (memory 3)
    defb 03h, 31h, 0Fh, 0A1h, 03h ; 2 (y - n) - 1
    defb 88h
    defb 13h, 36h
    defb 58h, 65h, 66h
    defb 9Dh, 78h, 65h, 40h
    defb 0A2h, 60h, 32h, 0C9h
    defb 0E7h, 21h, 0F7h, 0AFh, 24h
    defb 0EBh, 2Fh, 0B0h, 0B0h, 14h
    defb 0EEh, 7Eh, 0BBh, 94h, 58h
    defb 0F1h, 3Ah, 7Eh, 0F8h, 0CFh
    defb 0E3h, 38h
; HL = n: dropped, added to the exponent of 2^f, one value below.
    ld (.core.__FPC_STKEND), hl
    ld b, (hl)
    inc hl
    ld c, (hl)                  ; bit 7: the sign of n
    ld de, -6
    add hl, de
    ld a, b
    or a
    ret z                       ; n = 0
    cp 89h
    jr nc, .core.__FPC_EXP_FAR  ; |n| > 255
    ld a, 88h
    sub b
    ld b, a
    inc b
    ld a, c
    or 80h
    jr .core.__FPC_EXP_N_TEST
.core.__FPC_EXP_N_SHIFT:
    srl a
.core.__FPC_EXP_N_TEST:
    djnz .core.__FPC_EXP_N_SHIFT
    bit 7, c
    jr nz, .core.__FPC_EXP_DOWN
    add a, (hl)
    jp c, .core.__FPC_OVERFLOW
    ld (hl), a
    ret
.core.__FPC_EXP_DOWN:
    ld b, a
    ld a, (hl)
    sub b
    jr z, .core.__FPC_EXP_ZERO
    jr c, .core.__FPC_EXP_ZERO
    ld (hl), a
    ret
.core.__FPC_EXP_FAR:
    bit 7, c
    jp z, .core.__FPC_OVERFLOW
.core.__FPC_EXP_ZERO:
    jp .core.__FPC_CLEAR5

.core.__FPC_LN:
    call .core.FP_CALC_ENTRY
    defb 31h, 37h, 00h          ; greater-0, jump-true
    defb .core.__FPC_LN_VALID - $
    defb 38h
    jp .core.__FPC_BAD
.core.__FPC_LN_VALID:
    defb 38h
    ld a, (hl)
    ld (hl), 80h                ; m from 0.5 to 1
    call .core.__U8TOFREG
    call .core.__FPC_STK_STORE  ; m, the exponent byte
    call .core.FP_CALC_ENTRY
    defb 34h, 38h, 00h, 03h     ; m, e
    defb 01h, 31h
    defb 34h, 0F0h, 4Ch, 0CCh, 0CCh, 0CDh ; 0.8
    defb 03h, 37h, 00h          ; greater-0, jump-true
    defb .core.__FPC_LN_M - $
    defb 01h, 0A1h, 03h, 01h, 38h ; e - 1, m
    inc (hl)                    ; m times 2
    call .core.FP_CALC_ENTRY
.core.__FPC_LN_M:
    defb 01h
    defb 34h, 0F0h, 31h, 72h, 17h, 0F8h ; ln 2
    defb 04h, 01h               ; e ln 2, m
    defb 0A2h, 03h, 0A2h, 03h   ; m - 1
    defb 31h, 34h, 32h, 20h, 04h ; 2.5 (m - 1)
    defb 0A2h, 03h
    defb 8Ch
    defb 11h, 0ACh
    defb 14h, 09h
    defb 56h, 0DAh, 0A5h
    defb 59h, 30h, 0C5h
    defb 5Ch, 90h, 0AAh
    defb 9Eh, 70h, 6Fh, 61h
    defb 0A1h, 0CBh, 0DAh, 96h
    defb 0A4h, 31h, 9Fh, 0B4h
    defb 0E7h, 0A0h, 0FEh, 5Ch, 0FCh
    defb 0EAh, 1Bh, 43h, 0CAh, 36h
    defb 0EDh, 0A7h, 9Ch, 7Eh, 5Eh
    defb 0F0h, 6Eh, 23h, 80h, 93h
    defb 04h, 0Fh, 38h
    ret

; 39h get-argt.
.core.__FPC_GET_ARGT:
    call .core.FP_CALC_ENTRY
    defb 34h, 0EEh, 22h, 0F9h, 83h, 6Eh ; 1 / (2 pi)
    defb 04h, 31h, 0A2h, 0Fh, 27h, 03h ; y from -0.5 to 0.5
    defb 31h, 0Fh, 31h, 0Fh     ; v = 4 y
    defb 31h, 2Ah, 0A1h, 03h    ; v, |v| - 1
    defb 31h, 37h, 0C0h, 00h    ; greater-0, st-mem-0, jump-true
    defb .core.__FPC_ARGT_FOLD - $
    defb 02h, 38h
    ret
.core.__FPC_ARGT_FOLD:
    defb 0A1h, 03h, 01h, 36h, 00h ; |v| - 2, v; less-0, jump-true
    defb .core.__FPC_ARGT_DONE - $
    defb 1Bh
.core.__FPC_ARGT_DONE:
    defb 38h
    ret

.core.__FPC_COS:
    call .core.FP_CALC_ENTRY
    defb 39h, 2Ah, 0A1h, 03h    ; |z| - 1
    defb 0E0h, 00h
    defb .core.__FPC_SIN_Z - $
    defb 1Bh, 33h
    defb .core.__FPC_SIN_Z - $
.core.__FPC_SIN:
    call .core.FP_CALC_ENTRY
    defb 39h
.core.__FPC_SIN_Z:
    defb 31h, 31h, 04h, 31h, 0Fh, 0A1h, 03h ; z, 2 z^2 - 1
    defb 86h
    defb 14h, 0E6h
    defb 5Ch, 1Fh, 0Bh
    defb 0A3h, 8Fh, 38h, 0EEh
    defb 0E9h, 15h, 63h, 0BBh, 23h
    defb 0EEh, 92h, 0Dh, 0CDh, 0EDh
    defb 0F1h, 23h, 5Dh, 1Bh, 0EAh
    defb 04h, 38h
    ret

.core.__FPC_TAN:
    call .core.FP_CALC_ENTRY
    defb 31h, 1Fh, 01h, 20h, 05h, 38h
    ret

.core.__FPC_ATN:
    call .core.__FPC_TOP
    ld a, (hl)
    cp 81h
    jr c, .core.__FPC_ATN_SMALL
    call .core.FP_CALC_ENTRY
    defb 0A1h, 1Bh, 01h, 05h    ; -1 / x
    defb 31h, 36h, 0A3h, 01h, 00h ; pi/2 with the sign of x
    defb .core.__FPC_ATN_CASES - $
    defb 1Bh, 33h
    defb .core.__FPC_ATN_CASES - $
.core.__FPC_ATN_SMALL:
    call .core.FP_CALC_ENTRY
    defb 0A0h
.core.__FPC_ATN_CASES:
    defb 01h, 31h, 31h, 04h, 31h, 0Fh, 0A1h, 03h ; a, y, 2 y^2 - 1
    defb 8Ch
    defb 10h, 0B2h
    defb 13h, 0Eh
    defb 55h, 0E4h, 8Dh
    defb 58h, 39h, 0BCh
    defb 5Bh, 98h, 0FDh
    defb 9Eh, 00h, 36h, 75h
    defb 0A0h, 0DBh, 0E8h, 0B4h
    defb 63h, 42h, 0C4h
    defb 0E6h, 0B5h, 09h, 36h, 0BEh
    defb 0E9h, 36h, 73h, 1Bh, 5Dh
    defb 0ECh, 0D8h, 0DEh, 63h, 0BEh
    defb 0F0h, 61h, 0A1h, 0B3h, 0Ch
    defb 04h, 0Fh, 38h
    ret

.core.__FPC_ASN:
    call .core.FP_CALC_ENTRY
    defb 31h, 31h, 04h, 0A1h, 03h, 1Bh ; x, 1 - x^2
    defb 28h, 0A1h, 0Fh, 05h    ; x / (1 + sqr (1 - x^2))
    defb 24h, 31h, 0Fh, 38h
    ret

.core.__FPC_ACS:
    call .core.FP_CALC_ENTRY
    defb 22h, 0A3h, 03h, 1Bh, 38h
    ret

.core.__FPC_POWER:
    call .core.FP_CALC_ENTRY
    defb 01h, 31h, 30h, 00h
    defb .core.__FPC_POWER_X0 - $
    defb 25h, 04h, 38h
    jp .core.__FPC_EXP
.core.__FPC_POWER_X0:
    defb 02h, 31h, 30h, 00h     ; y; y = 0: 1
    defb .core.__FPC_POWER_ONE - $
    defb 0A0h, 01h, 37h, 00h    ; y > 0: 0
    defb .core.__FPC_POWER_LAST - $
    defb 0A1h, 01h, 05h         ; 1 / 0: report 6
.core.__FPC_POWER_ONE:
    defb 02h, 0A1h
.core.__FPC_POWER_LAST:
    defb 38h
    ret

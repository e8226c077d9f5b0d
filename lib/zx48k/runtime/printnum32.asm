; .core.__PRINTNUM_U32 prints DE:HL as an unsigned decimal number without
; leading zeros, as Sinclair BASIC's PRINT shows it, through the 16-bit printer
; of printnum.asm for what fits in 16 bits and for the last four digits.
; Destroys A, BC, DE, HL; keeps IX. Digits cost about 750 T-states each,
; besides the printing (about 350 a character, see print.asm).
#include once <printnum.asm>

.core.__PRINTNUM_U32:
    ld a, d
    or e
    jp z, .core.__PRINTNUM_U16
    push ix
    ld ix, .core.__PRINTNUM_POW32
    ld b, 0                     ; non-zero once a digit has been printed
.core.__PRINTNUM_U32_DIGIT:
    ld c, '0'
.core.__PRINTNUM_U32_SUB:
    ld a, l
    sub (ix+0)
    ld l, a
    ld a, h
    sbc a, (ix+1)
    ld h, a
    ld a, e
    sbc a, (ix+2)
    ld e, a
    ld a, d
    sbc a, (ix+3)
    ld d, a
    jr c, .core.__PRINTNUM_U32_UNDO
    inc c
    jr .core.__PRINTNUM_U32_SUB
.core.__PRINTNUM_U32_UNDO:
    ld a, l
    add a, (ix+0)
    ld l, a
    ld a, h
    adc a, (ix+1)
    ld h, a
    ld a, e
    adc a, (ix+2)
    ld e, a
    ld a, d
    adc a, (ix+3)
    ld d, a
    ld a, c
    cp '0'
    jr nz, .core.__PRINTNUM_U32_SHOW
    inc b
    dec b
    jr z, .core.__PRINTNUM_U32_NEXT
.core.__PRINTNUM_U32_SHOW:
    ld b, 1
    call .core.__PRINTNUM_CHAR
.core.__PRINTNUM_U32_NEXT:
    inc ix
    inc ix
    inc ix
    inc ix
    ld a, (ix+0)
    cp 10
    jr nz, .core.__PRINTNUM_U32_DIGIT
; Below 10000 now (the last power taken was 10000): the 16-bit printer goes on,
; with its leading zeros shown once a digit has been printed.
    pop ix
    ld a, b
    or a
    jp z, .core.__PRINTNUM_U16
    ld c, 1
    jp .core.__PRINTNUM_U16_FROM1000

; Powers of ten, low byte first, 10^9 down to 10^4, then the end mark 10.
.core.__PRINTNUM_POW32:
    defb 000h, 0CAh, 09Ah, 03Bh
    defb 000h, 0E1h, 0F5h, 005h
    defb 080h, 096h, 098h, 000h
    defb 040h, 042h, 00Fh, 000h
    defb 0A0h, 086h, 001h, 000h
    defb 010h, 027h, 000h, 000h
    defb 10

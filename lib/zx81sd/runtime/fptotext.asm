; .core.__FPTOTEXT: the text that PRINT shows for the float in A, E, D, C, B,
; in Sinclair BASIC's form: at most 8 significant digits (the 9th rounds),
; "0." before a value from 0.1 to 1, "." and zeros before smaller ones down to
; 0.00001, E-notation ("1.2345679E+8", "1E-10") beyond that range or past 8
; digits before the point, "-" for a negative value. The digits come as the
; Spectrum's PRINT makes them, on our calculator (whose results are the
; Spectrum's): the integer part's digits (a large number first divided by a
; power of ten, a small one multiplied by one), then the digits of the
; fraction, cut at 32 bits, one per multiplication by 10, up to 8 digits; the
; bit after them rounds.
; Out: HL = the first character, B = the number of characters (at most 14, in
; .core.__FPTOTEXT_BUF). Destroys A, C, DE, F; keeps the alternate registers.
; Cost: about 30000-80000 T-states.
#include once <rom.asm>
#include once <printnum.asm>
#include once <ftou32reg.asm>

.core.__FPTOTEXT:
    ld hl, .core.__FPTOTEXT_BUF
    ld (.core.__FPTOTEXT_PTR), hl
    or a
    jr nz, .core.__FPTOTEXT_NONZERO
    ld a, '0'
    call .core.__FPTOTEXT_PUT
    jp .core.__FPTOTEXT_DONE
.core.__FPTOTEXT_NONZERO:
    bit 7, e
    jr z, .core.__FPTOTEXT_POSITIVE
    push af
    ld a, '-'
    call .core.__FPTOTEXT_PUT
    pop af
    res 7, e
.core.__FPTOTEXT_POSITIVE:
    call .core.__FPC_STK_STORE
    xor a
    ld (.core.__FPTOTEXT_COUNT), a
    ld (.core.__FPTOTEXT_E), a
    ld hl, .core.__FPTOTEXT_D
    ld b, 10
.core.__FPTOTEXT_CLEAR:
    ld (hl), a
    inc hl
    djnz .core.__FPTOTEXT_CLEAR
; x = i + f: i stays stacked, f goes to memory 2.
.core.__FPTOTEXT_SPLIT:
    call .core.FP_CALC_ENTRY
    defb 31h, 27h, 0C2h, 03h, 0E2h, 01h, 0C2h, 02h, 38h
    ld a, (hl)
    or a
    jp z, .core.__FPTOTEXT_BELOW_1
    cp 91h
    jr c, .core.__FPTOTEXT_WHOLE    ; i below 65536
    sub 80h
    cp 1Ch
    jr c, .core.__FPTOTEXT_WHOLE    ; i below 2^28
; i from 2^28 on: e grows by n - 7 and x = i / 10^(n - 7) (f is dropped),
; n = int (log10 2 times the power of two of i).
    call .core.__FPTOTEXT_LOG
    sub 7
    ld b, a
    ld hl, .core.__FPTOTEXT_E
    add a, (hl)
    ld (hl), a
    ld a, b
    neg
    call .core.__FPTOTEXT_E_TO_FP
    jp .core.__FPTOTEXT_SPLIT
; The digits of i (at most 9), e grown by their count.
.core.__FPTOTEXT_WHOLE:
    call .core.__FPC_STK_FETCH
    call .core.__FPC_STK_STORE
    call .core.__FTOU32REG
    ld c, 0
.core.__FPTOTEXT_WHOLE_DIV:
    push bc
    call .core.__PRINTNUM_DIV10
    pop bc
    push af
    inc c
    ld a, d
    or e
    or h
    or l
    jr nz, .core.__FPTOTEXT_WHOLE_DIV
    ld a, c
    ld (.core.__FPTOTEXT_COUNT), a
    ld hl, .core.__FPTOTEXT_E
    add a, (hl)
    ld (hl), a
    ld b, c
    ld hl, .core.__FPTOTEXT_D
.core.__FPTOTEXT_WHOLE_PUT:
    pop af
    ld (hl), a
    inc hl
    djnz .core.__FPTOTEXT_WHOLE_PUT
    ld a, c
    cp 9
    jp c, .core.__FPTOTEXT_MORE
; Nine digits: eight kept, the ninth rounds.
    ld a, 8
    ld (.core.__FPTOTEXT_COUNT), a
    ld a, (.core.__FPTOTEXT_D + 8)
    cp 5
    ccf
    jp .core.__FPTOTEXT_ROUND
.core.__FPTOTEXT_MORE:
    call .core.FP_CALC_ENTRY
    defb 02h, 0E2h, 38h
    jp .core.__FPTOTEXT_FRAC
; x below 1: x times 10^m brought near 1 (m = -int (log10 2 times (the
; exponent - 126))), e = -m; its integer part (0 to 2) the first digit.
.core.__FPTOTEXT_BELOW_1:
    call .core.FP_CALC_ENTRY
    defb 02h, 0E2h, 38h
    ld a, (hl)
    sub 7Eh
    call .core.__FPTOTEXT_LOG
    ld d, a
    ld a, (.core.__FPTOTEXT_E)
    sub d
    ld (.core.__FPTOTEXT_E), a
    ld a, d
    call .core.__FPTOTEXT_E_TO_FP
    call .core.FP_CALC_ENTRY
    defb 31h, 27h, 0C1h, 03h, 0E1h, 38h
    call .core.__FPTOTEXT_TO_A
    ld (.core.__FPTOTEXT_D), a
    dec a
    rla
    sbc a, a
    inc a                       ; 1 for a digit other than 0
    ld (.core.__FPTOTEXT_COUNT), a
    ld hl, .core.__FPTOTEXT_E
    add a, (hl)
    ld (hl), a
; The fraction f (the last value, 0 <= f < 1) as the 32 bits of f times 2^32
; (cut, not rounded), then a digit from each multiplication by 10 until
; there are 8; the next bit rounds.
.core.__FPTOTEXT_FRAC:
    call .core.__FPC_TOP
    ld a, (hl)
    inc hl
    ld b, a
    ld a, (hl)
    or 80h
    ld d, a
    inc hl
    ld e, (hl)
    inc hl
    ld a, (hl)
    inc hl
    ld l, (hl)
    ld h, a
    ld a, 80h
    sub b
    jr z, .core.__FPTOTEXT_FRAC_SET
    cp 32
    jr c, .core.__FPTOTEXT_FRAC_SHIFT
    ld hl, 0
    ld d, h
    ld e, l
    jr .core.__FPTOTEXT_FRAC_SET
.core.__FPTOTEXT_FRAC_SHIFT:
    srl d
    rr e
    rr h
    rr l
    dec a
    jr nz, .core.__FPTOTEXT_FRAC_SHIFT
.core.__FPTOTEXT_FRAC_SET:
    ld (.core.__FPTOTEXT_F), hl
    ld (.core.__FPTOTEXT_F + 2), de
.core.__FPTOTEXT_FRAC_DIGIT:
    ld a, (.core.__FPTOTEXT_COUNT)
    cp 8
    jr c, .core.__FPTOTEXT_TIMES_10
    ld a, (.core.__FPTOTEXT_F + 3)
    rla
    jp .core.__FPTOTEXT_ROUND
.core.__FPTOTEXT_TIMES_10:
    ld hl, (.core.__FPTOTEXT_F)
    ld de, (.core.__FPTOTEXT_F + 2)
    xor a
    call .core.__FPTOTEXT_DOUBLE    ; A:DE:HL = 2 F
    push af
    push de
    push hl
    call .core.__FPTOTEXT_DOUBLE
    call .core.__FPTOTEXT_DOUBLE    ; 8 F
    pop bc
    add hl, bc
    pop bc
    ex de, hl
    adc hl, bc
    ex de, hl
    pop bc
    adc a, b                    ; the digit
    ld (.core.__FPTOTEXT_F), hl
    ld (.core.__FPTOTEXT_F + 2), de
    ld hl, .core.__FPTOTEXT_COUNT
    ld c, (hl)
    inc (hl)
    ld b, 0
    ld hl, .core.__FPTOTEXT_D
    add hl, bc
    ld (hl), a
    jp .core.__FPTOTEXT_FRAC_DIGIT
; Carry: the last digit goes up by 1, carrying on to the digits before it;
; the zeros at the end are dropped (all digits carried: "1" and e + 1).
.core.__FPTOTEXT_ROUND:
    push af
    ld a, (.core.__FPTOTEXT_COUNT)
    ld c, a
    ld b, 0
    ld hl, .core.__FPTOTEXT_D
    add hl, bc
    ld b, c
    pop af
.core.__FPTOTEXT_ROUND_DIGIT:
    dec hl
    ld a, (hl)
    adc a, 0
    ld (hl), a
    and a
    jr z, .core.__FPTOTEXT_ROUND_BACK
    cp 10
    ccf
    jr nc, .core.__FPTOTEXT_ROUNDED
.core.__FPTOTEXT_ROUND_BACK:
    djnz .core.__FPTOTEXT_ROUND_DIGIT
    ld a, (.core.__FPTOTEXT_E)
    inc a
    ld (.core.__FPTOTEXT_E), a
    inc b
    ld (hl), 1
.core.__FPTOTEXT_ROUNDED:
    call .core.__FPC_DROP
; The digits as characters, C = their count.
    ld c, b
    ld hl, .core.__FPTOTEXT_D
    ld de, .core.__FPTOTEXT_DIGIT
.core.__FPTOTEXT_CHARS:
    ld a, (hl)
    add a, '0'
    ld (de), a
    inc hl
    inc de
    djnz .core.__FPTOTEXT_CHARS
.core.__FPTOTEXT_FORM:
    ld a, (.core.__FPTOTEXT_E)
    ld b, a                     ; B = e, C = the digits
    bit 7, a
    jr nz, .core.__FPTOTEXT_SMALL
    cp 9
    jr nc, .core.__FPTOTEXT_EFORM
    or a
    jr z, .core.__FPTOTEXT_ZERO_POINT
; e from 1 to 8: e digits (zeros past the significant ones), then the rest.
    ld hl, .core.__FPTOTEXT_DIGIT
    ld d, 0                     ; digits put
.core.__FPTOTEXT_INT:
    ld a, d
    cp c
    ld a, '0'
    jr nc, .core.__FPTOTEXT_INT_PUT
    ld a, (hl)
.core.__FPTOTEXT_INT_PUT:
    call .core.__FPTOTEXT_PUT
    inc hl
    inc d
    djnz .core.__FPTOTEXT_INT
    ld a, d
    cp c
    jr nc, .core.__FPTOTEXT_DONE
    ld a, '.'
    call .core.__FPTOTEXT_PUT
.core.__FPTOTEXT_FRACTION:
    ld a, (hl)
    call .core.__FPTOTEXT_PUT
    inc hl
    inc d
    ld a, d
    cp c
    jr c, .core.__FPTOTEXT_FRACTION
    jr .core.__FPTOTEXT_DONE
.core.__FPTOTEXT_ZERO_POINT:
    ld a, '0'
    call .core.__FPTOTEXT_PUT
    ld a, '.'
    call .core.__FPTOTEXT_PUT
    jr .core.__FPTOTEXT_ALL
.core.__FPTOTEXT_SMALL:
    cp -4
    jr c, .core.__FPTOTEXT_EFORM
    ld a, '.'
    call .core.__FPTOTEXT_PUT
.core.__FPTOTEXT_ZEROS:
    ld a, '0'
    call .core.__FPTOTEXT_PUT
    inc b
    jr nz, .core.__FPTOTEXT_ZEROS
.core.__FPTOTEXT_ALL:
    ld hl, .core.__FPTOTEXT_DIGIT
    ld b, c
.core.__FPTOTEXT_ALL_LOOP:
    ld a, (hl)
    call .core.__FPTOTEXT_PUT
    inc hl
    djnz .core.__FPTOTEXT_ALL_LOOP
    jr .core.__FPTOTEXT_DONE
; d[.ddddddd]E+n / E-n with n = e - 1.
.core.__FPTOTEXT_EFORM:
    ld hl, .core.__FPTOTEXT_DIGIT
    ld a, (hl)
    call .core.__FPTOTEXT_PUT
    dec c
    jr z, .core.__FPTOTEXT_EXPONENT
    ld a, '.'
    call .core.__FPTOTEXT_PUT
.core.__FPTOTEXT_MANTISSA:
    inc hl
    ld a, (hl)
    call .core.__FPTOTEXT_PUT
    dec c
    jr nz, .core.__FPTOTEXT_MANTISSA
.core.__FPTOTEXT_EXPONENT:
    ld a, 'E'
    call .core.__FPTOTEXT_PUT
    ld a, b
    dec a
    ld c, '+'
    bit 7, a
    jr z, .core.__FPTOTEXT_SIGN
    neg
    ld c, '-'
.core.__FPTOTEXT_SIGN:
    ld b, a
    ld a, c
    call .core.__FPTOTEXT_PUT
    ld a, b
    ld c, '0' - 1
.core.__FPTOTEXT_TENS:
    inc c
    sub 10
    jr nc, .core.__FPTOTEXT_TENS
    add a, 10 + '0'
    ld b, a
    ld a, c
    cp '0'
    call nz, .core.__FPTOTEXT_PUT
    ld a, b
    call .core.__FPTOTEXT_PUT
.core.__FPTOTEXT_DONE:
    ld hl, (.core.__FPTOTEXT_PTR)
    ld de, .core.__FPTOTEXT_BUF
    or a
    sbc hl, de
    ld b, l
    ex de, hl
    ret

; A:DE:HL times 2.
.core.__FPTOTEXT_DOUBLE:
    add hl, hl
    ex de, hl
    adc hl, hl
    ex de, hl
    rla
    ret

; A = |int (A times log10 2)| for the signed A.
.core.__FPTOTEXT_LOG:
    call .core.__I8TOFREG
    call .core.__FPC_STK_STORE
    call .core.FP_CALC_ENTRY
    defb 34h, 0EFh, 1Ah, 20h, 9Ah, 85h ; log10 2
    defb 04h, 27h, 38h
; A = the last value (dropped) rounded to a whole number, without its sign.
.core.__FPTOTEXT_TO_A:
    ld a, (hl)
    or a
    jr z, .core.__FPTOTEXT_TO_A_FETCH
    call .core.FP_CALC_ENTRY
    defb 0A2h, 0Fh, 27h, 38h
.core.__FPTOTEXT_TO_A_FETCH:
    call .core.__FPC_STK_FETCH
    call .core.__FTOU32REG
    ld a, l
    bit 7, d
    ret z
    neg
    ret

; The last value times 10^A (A signed): multiplied or divided by 10, 10^2,
; 10^4, 10^8, ... (each the square of the one before) for the bits of |A|.
; Memories 0 and 1 are used.
.core.__FPTOTEXT_E_TO_FP:
    rlca
    rrca
    jr nc, .core.__FPTOTEXT_E_UP
    cpl
    inc a
.core.__FPTOTEXT_E_UP:
    push af
    ld hl, .core.__FPC_CONSTANTS
    jr nc, .core.__FPTOTEXT_E_SIGN
    ld hl, .core.__FPC_CONSTANTS + 5
.core.__FPTOTEXT_E_SIGN:
    ld de, .core.__FPC_MEM
    ld bc, 5
    ldir                        ; memory 0: 1 to divide
    call .core.FP_CALC_ENTRY
    defb 0A4h, 38h
    pop af
.core.__FPTOTEXT_E_BIT:
    srl a
    jr nc, .core.__FPTOTEXT_E_NEXT
    push af
    call .core.FP_CALC_ENTRY
    defb 0C1h, 0E0h, 00h
    defb .core.__FPTOTEXT_E_DIVIDE - $
    defb 04h, 33h
    defb .core.__FPTOTEXT_E_POWER - $
.core.__FPTOTEXT_E_DIVIDE:
    defb 05h
.core.__FPTOTEXT_E_POWER:
    defb 0E1h, 38h
    pop af
.core.__FPTOTEXT_E_NEXT:
    jr z, .core.__FPTOTEXT_E_DONE
    push af
    call .core.FP_CALC_ENTRY
    defb 31h, 04h, 38h
    pop af
    jr .core.__FPTOTEXT_E_BIT
.core.__FPTOTEXT_E_DONE:
    jp .core.__FPC_DROP

; The character in A onto the text. Keeps BC, DE, HL.
.core.__FPTOTEXT_PUT:
    push hl
    ld hl, (.core.__FPTOTEXT_PTR)
    ld (hl), a
    inc hl
    ld (.core.__FPTOTEXT_PTR), hl
    pop hl
    ret

.core.__FPTOTEXT_E:
    defb 0
.core.__FPTOTEXT_DIGIT:
    defs 8
.core.__FPTOTEXT_COUNT:
    defb 0
.core.__FPTOTEXT_D:
    defs 10
.core.__FPTOTEXT_F:
    defs 4
.core.__FPTOTEXT_PTR:
    defw .core.__FPTOTEXT_BUF
.core.__FPTOTEXT_BUF:
    defs 16

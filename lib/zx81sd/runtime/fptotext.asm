; .core.__FPTOTEXT: the text that PRINT shows for the float in A, E, D, C, B,
; in Sinclair BASIC's form: at most 8 significant digits (the 9th rounds),
; "0." before a value from 0.1 to 1, "." and zeros before smaller ones down to
; 0.00001, E-notation ("1.2345679E+8", "1E-10") beyond that range or past 8
; digits before the point, "-" for a negative value. The digits come from our
; calculator: the value times a power of ten brought between 10^8 and 10^9,
; whose integer part gives 9 digits.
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
; The first guess of the decimal exponent e (10^(e-1) <= x < 10^e):
; floor((b - 1) * 77 / 256) + 1 for the binary exponent b = A - 128.
    sub 129
    ld l, a
    add a, a
    sbc a, a
    ld h, a                     ; HL = b - 1
    ld d, h
    ld e, l
    add hl, hl                  ; * 77 = 64 + 8 + 4 + 1
    add hl, hl
    push hl                     ; * 4
    add hl, hl
    push hl                     ; * 8
    add hl, hl
    add hl, hl
    add hl, hl                  ; * 64
    pop bc
    add hl, bc
    pop bc
    add hl, bc
    add hl, de
    ld a, h                     ; floor(HL / 256)
    inc a
    ld (.core.__FPTOTEXT_E), a
; y = x * 10^(9 - e).
    ld b, a
    ld a, 9
    sub b
    call .core.__FPTOTEXT_SCALE
.core.__FPTOTEXT_HIGH:
    ld hl, .core.__FPTOTEXT_1E9
    call .core.__FPTOTEXT_BELOW
    jr c, .core.__FPTOTEXT_LOW
    ld a, -1
    call .core.__FPTOTEXT_SCALE
    ld hl, .core.__FPTOTEXT_E
    inc (hl)
    jr .core.__FPTOTEXT_HIGH
.core.__FPTOTEXT_LOW:
    ld hl, .core.__FPTOTEXT_1E8
    call .core.__FPTOTEXT_BELOW
    jr nc, .core.__FPTOTEXT_DIGITS
    ld a, 1
    call .core.__FPTOTEXT_SCALE
    ld hl, .core.__FPTOTEXT_E
    dec (hl)
    jr .core.__FPTOTEXT_LOW
; 9 digits in DE:HL; rounded to 8.
.core.__FPTOTEXT_DIGITS:
    call .core.__FPC_STK_FETCH
    call .core.__FTOU32REG
    ld bc, 5
    add hl, bc
    jr nc, .core.__FPTOTEXT_ROUNDED
    inc de
.core.__FPTOTEXT_ROUNDED:
    call .core.__PRINTNUM_DIV10
    ld a, l                     ; 10^8 = 05F5E100h: one digit more
    or a
    jr nz, .core.__FPTOTEXT_EIGHT
    ld a, h
    cp 0E1h
    jr nz, .core.__FPTOTEXT_EIGHT
    ld a, e
    cp 0F5h
    jr nz, .core.__FPTOTEXT_EIGHT
    ld a, d
    cp 05h
    jr nz, .core.__FPTOTEXT_EIGHT
    ld de, 0098h
    ld hl, 9680h                ; 10^7
    ld a, (.core.__FPTOTEXT_E)
    inc a
    ld (.core.__FPTOTEXT_E), a
.core.__FPTOTEXT_EIGHT:
    ld b, 8
    push ix
    ld ix, .core.__FPTOTEXT_DIGIT + 8
.core.__FPTOTEXT_DIGIT_LOOP:
    push bc
    call .core.__PRINTNUM_DIV10
    pop bc
    add a, '0'
    dec ix
    ld (ix+0), a
    djnz .core.__FPTOTEXT_DIGIT_LOOP
    pop ix
; L = the significant digits (trailing zeros dropped).
    ld hl, .core.__FPTOTEXT_DIGIT + 7
    ld c, 8
.core.__FPTOTEXT_TRIM:
    ld a, (hl)
    cp '0'
    jr nz, .core.__FPTOTEXT_FORM
    dec hl
    dec c
    jr .core.__FPTOTEXT_TRIM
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

; The character in A onto the text. Keeps BC, DE, HL.
.core.__FPTOTEXT_PUT:
    push hl
    ld hl, (.core.__FPTOTEXT_PTR)
    ld (hl), a
    inc hl
    ld (.core.__FPTOTEXT_PTR), hl
    pop hl
    ret

; Carry when the calculator's last value is below the float at HL.
.core.__FPTOTEXT_BELOW:
    call .core.__FPC_PUSH_HL
    call .core.__FPC_TOP2
    ex de, hl
    call .core.__FPC_PUSH_HL    ; y, c, y
    call .core.__FPC_EXCHANGE
    call .core.__FPC_LT
    call .core.__FPC_STK_FETCH
    cp 1                        ; carry for 0: not below
    ccf
    ret

; The calculator's last value times 10^A (A signed), in steps of at most
; 10^30 so that the power stays in range.
.core.__FPTOTEXT_SCALE:
    or a
    ret z
    ld b, a
    bit 7, a
    jr z, .core.__FPTOTEXT_SCALE_UP
    neg
.core.__FPTOTEXT_SCALE_UP:
    cp 31
    jr c, .core.__FPTOTEXT_SCALE_STEP
    ld a, 30
.core.__FPTOTEXT_SCALE_STEP:
    ld c, a                     ; this step's power
    push bc
    ld hl, .core.__FPC_CONSTANTS + 5
    call .core.__FPC_PUSH_HL    ; 1
    pop bc
    push bc
.core.__FPTOTEXT_SCALE_TEN:
    push bc
    ld hl, .core.__FPC_CONSTANTS + 20
    call .core.__FPC_PUSH_HL    ; 10
    call .core.__FPC_MULTIPLY
    pop bc
    dec c
    jr nz, .core.__FPTOTEXT_SCALE_TEN
    pop bc
    push bc
    bit 7, b
    jr nz, .core.__FPTOTEXT_SCALE_DOWN
    call .core.__FPC_MULTIPLY
    pop bc
    ld a, b
    sub c
    jr .core.__FPTOTEXT_SCALE
.core.__FPTOTEXT_SCALE_DOWN:
    call .core.__FPC_DIVIDE
    pop bc
    ld a, b
    add a, c
    jr .core.__FPTOTEXT_SCALE

.core.__FPTOTEXT_1E9:
    defb 09Eh, 06Eh, 06Bh, 028h, 000h
.core.__FPTOTEXT_1E8:
    defb 09Bh, 03Eh, 0BCh, 020h, 000h
.core.__FPTOTEXT_E:
    defb 0
.core.__FPTOTEXT_DIGIT:
    defs 8
.core.__FPTOTEXT_PTR:
    defw .core.__FPTOTEXT_BUF
.core.__FPTOTEXT_BUF:
    defs 16

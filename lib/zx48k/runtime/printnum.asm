; Shared by the number printers. .core.__PRINTNUM_CHAR is the one place where
; their characters leave: PRINT's own character output (print.asm), which
; keeps BC, DE and HL.
; .core.__PRINTNUM_U16 prints HL and .core.__PRINTNUM_U8 prints A as unsigned
; decimal numbers without leading zeros, as Sinclair BASIC's PRINT shows them
; (the 32-bit printer, which builds on them, is in printnum32.asm). They
; destroy A, BC, DE, HL and keep IX. Digits cost about 200 T-states each,
; besides the printing (about 350 a character, see print.asm).
#include once <print.asm>
.core.__PRINTNUM_CHAR EQU .core.__PRINT_CHAR

.core.__PRINTNUM_U16:
    ld c, 0                     ; non-zero once a digit has been printed
    ld de, -10000
    call .core.__PRINTNUM_U16_DIGIT
.core.__PRINTNUM_U16_FROM1000:
    ld de, -1000
    call .core.__PRINTNUM_U16_DIGIT
    ld de, -100
    call .core.__PRINTNUM_U16_DIGIT
    ld de, -10
    call .core.__PRINTNUM_U16_DIGIT
    ld a, l
    add a, '0'
    jp .core.__PRINTNUM_CHAR
.core.__PRINTNUM_U16_DIGIT:
    ld a, '0' - 1
.core.__PRINTNUM_U16_SUB:
    inc a
    add hl, de
    jr c, .core.__PRINTNUM_U16_SUB
    sbc hl, de
    cp '0'
    jr nz, .core.__PRINTNUM_U16_SHOW
    inc c
    dec c
    ret z
.core.__PRINTNUM_U16_SHOW:
    ld c, 1
    jp .core.__PRINTNUM_CHAR

.core.__PRINTNUM_U8:
    ld l, a
    ld h, 0
    ld c, h
    ld de, -100
    call .core.__PRINTNUM_U16_DIGIT
    ld de, -10
    call .core.__PRINTNUM_U16_DIGIT
    ld a, l
    add a, '0'
    jp .core.__PRINTNUM_CHAR

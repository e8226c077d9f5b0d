; Shared by the number printers. .core.__PRINTNUM_CHAR is the one place where
; their characters leave: it prints the character in A through
; .core.__PRINT_CHAR, keeping BC, DE and HL. .core.__PRINTNUM_U32 prints
; DE:HL, .core.__PRINTNUM_U16 prints HL and .core.__PRINTNUM_U8 prints A as
; unsigned decimal numbers without leading zeros. They destroy A, BC, DE, HL
; and keep IX. Cost: about 1300 T-states per digit (a 32-bit division by 10).
#include once <print.asm>

.core.__PRINTNUM_CHAR:
    jp .core.__PRINT_CHAR

.core.__PRINTNUM_U8:
    ld l, a
    ld h, 0
.core.__PRINTNUM_U16:
    ld de, 0
.core.__PRINTNUM_U32:
    ld c, 0                     ; digits on the stack
.core.__PRINTNUM_DIGIT:
    push bc
    call .core.__PRINTNUM_DIV10
    pop bc
    push af
    inc c
    ld a, d
    or e
    or h
    or l
    jr nz, .core.__PRINTNUM_DIGIT
.core.__PRINTNUM_OUT:
    pop af
    add a, '0'
    call .core.__PRINT_CHAR
    dec c
    jr nz, .core.__PRINTNUM_OUT
    ret

; DE:HL divided by 10; A = the remainder. Destroys B.
.core.__PRINTNUM_DIV10:
    ld b, 32
    xor a
.core.__PRINTNUM_DIV10_BIT:
    add hl, hl
    rl e
    rl d
    rla
    cp 10
    jr c, .core.__PRINTNUM_DIV10_NEXT
    sub 10
    inc l
.core.__PRINTNUM_DIV10_NEXT:
    djnz .core.__PRINTNUM_DIV10_BIT
    ret

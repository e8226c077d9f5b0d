; .core.__VAL_EXPR: the value of a text that spells a numeric expression, read
; as the compiler reads VAL of a constant text: numbers (decimal, as
; __VAL_TEXT reads them: digits with one optional ".", an optional exponent),
; "+" and "-" between terms, "*" and "/" between factors, "^" or "**" (binding
; tighter and to the right), "+" and "-" signs before an operand (tighter
; still), parentheses, and blanks (spaces, tabs) between any of them. Signs,
; parentheses and powers nest at most 256 deep. The arithmetic is the float
; routines' (the ROM calculator's bytes); a result out of range stops with
; "6 Number too big" as BASIC does.
; In: HL = the first character, BC = the number of characters.
; Out: carry clear and the value in A, E, D, C, B when the whole text is such
; an expression; carry set when it is not, or when it divides by zero (the
; caller then reads the text as a plain number, which gives 0 for either).
; Destroys HL, F and the alternate registers; keeps IX and IY.
; Cost: as __VAL_TEXT for each number, plus about 300 T-states a character
; and the cost of each operation.
#include once <valtext.asm>
#include once <negf.asm>
#include once <arith/addf.asm>
#include once <arith/subf.asm>
#include once <arith/mulf.asm>
#include once <arith/divf.asm>
#include once <math/pow.asm>
.core.__VAL_EXPR:
    ld (.core.__VALX_SP), sp
    ld (.core.__VALX_POS), hl
    add hl, bc
    ld (.core.__VALX_STOP), hl
    ld hl, 0
    ld (.core.__VALX_DEPTH), hl
    call .core.__VALX_EXPRESSION
    push bc
    push de
    push af
    call .core.__VALX_PEEK
    jp nc, .core.__VALX_FAIL    ; more than blanks after the expression
    pop af
    pop de
    pop bc
    or a
    ret
; Any fault: back to the caller with the stack as it was at the start.
.core.__VALX_FAIL:
    ld sp, (.core.__VALX_SP)
    scf
    ret

; Terms joined by "+" and "-", from the left.
.core.__VALX_EXPRESSION:
    call .core.__VALX_TERM
.core.__VALX_EXPRESSION_NEXT:
    push bc
    push de
    push af
    call .core.__VALX_PEEK
    jr c, .core.__VALX_POP
    cp '+'
    jr z, .core.__VALX_PLUS
    cp '-'
    jr nz, .core.__VALX_POP
    call .core.__VALX_ADVANCE
    call .core.__VALX_TERM
    call .core.__SUBF
    jr .core.__VALX_EXPRESSION_NEXT
.core.__VALX_PLUS:
    call .core.__VALX_ADVANCE
    call .core.__VALX_TERM
    call .core.__ADDF
    jr .core.__VALX_EXPRESSION_NEXT
; The value pushed before the look at the next character, back in A..B.
.core.__VALX_POP:
    pop af
    pop de
    pop bc
    ret

; Powers joined by "*" (not "**") and "/", from the left.
.core.__VALX_TERM:
    call .core.__VALX_POWER
.core.__VALX_TERM_NEXT:
    push bc
    push de
    push af
    call .core.__VALX_PEEK
    jr c, .core.__VALX_POP
    cp '/'
    jr z, .core.__VALX_DIVIDE
    cp '*'
    jr nz, .core.__VALX_POP
    call .core.__VALX_SECOND
    jr c, .core.__VALX_TIMES
    cp '*'
    jr z, .core.__VALX_POP      ; "**" is a power
.core.__VALX_TIMES:
    call .core.__VALX_ADVANCE
    call .core.__VALX_POWER
    call .core.__MULF
    jr .core.__VALX_TERM_NEXT
.core.__VALX_DIVIDE:
    call .core.__VALX_ADVANCE
    call .core.__VALX_POWER
    or a
    jp z, .core.__VALX_FAIL     ; a zero divisor
    call .core.__DIVF
    jr .core.__VALX_TERM_NEXT

; A factor, then "^" or "**" and a power: base ^ (the power to its right).
.core.__VALX_POWER:
    call .core.__VALX_FACTOR
    push bc
    push de
    push af
    call .core.__VALX_PEEK
    jr c, .core.__VALX_POP
    cp '^'
    jr z, .core.__VALX_RAISE
    cp '*'
    jr nz, .core.__VALX_POP
    call .core.__VALX_SECOND
    jr c, .core.__VALX_POP
    cp '*'
    jr nz, .core.__VALX_POP
    call .core.__VALX_ADVANCE
.core.__VALX_RAISE:
    call .core.__VALX_ADVANCE
    call .core.__VALX_ENTER
    call .core.__VALX_POWER
    call .core.__VALX_LEAVE
    call .core.__POW
    ret

; A signed factor, an expression in parentheses or a number.
.core.__VALX_FACTOR:
    call .core.__VALX_ENTER
    call .core.__VALX_PEEK
    jp c, .core.__VALX_FAIL
    cp '('
    jr z, .core.__VALX_GROUP
    cp '+'
    jr z, .core.__VALX_SIGN_PLUS
    cp '-'
    jr z, .core.__VALX_SIGN_MINUS
    call .core.__VALX_NUMBER
    jp .core.__VALX_LEAVE
.core.__VALX_SIGN_PLUS:
    call .core.__VALX_ADVANCE
    call .core.__VALX_FACTOR
    jp .core.__VALX_LEAVE
.core.__VALX_SIGN_MINUS:
    call .core.__VALX_ADVANCE
    call .core.__VALX_FACTOR
    call .core.__NEGF
    jp .core.__VALX_LEAVE
.core.__VALX_GROUP:
    call .core.__VALX_ADVANCE
    call .core.__VALX_EXPRESSION
    push bc
    push de
    push af
    call .core.__VALX_PEEK
    jp c, .core.__VALX_FAIL
    cp ')'
    jp nz, .core.__VALX_FAIL
    call .core.__VALX_ADVANCE
    pop af
    pop de
    pop bc
    jp .core.__VALX_LEAVE

; A number at the position (blanks skipped): digits and points, then "E" or
; "e", an optional sign and digits when a digit follows; at least one digit
; and at most one point before the exponent.
.core.__VALX_NUMBER:
    ld hl, (.core.__VALX_POS)
    push hl
    ld bc, 0                    ; B: bit 0 a point, bit 1 a second; C: a digit
.core.__VALX_MANTISSA:
    call .core.__VALX_GETC
    jr c, .core.__VALX_MANTISSA_END
    cp '.'
    jr z, .core.__VALX_POINT
    sub '0'
    cp 10
    jr nc, .core.__VALX_MANTISSA_END
    ld c, 1
    inc hl
    jr .core.__VALX_MANTISSA
.core.__VALX_POINT:
    bit 0, b
    jr z, .core.__VALX_FIRST_POINT
    set 1, b
.core.__VALX_FIRST_POINT:
    set 0, b
    inc hl
    jr .core.__VALX_MANTISSA
.core.__VALX_MANTISSA_END:
    ld a, c
    or a
    jp z, .core.__VALX_FAIL     ; no digit
    bit 1, b
    jp nz, .core.__VALX_FAIL    ; a second point
    call .core.__VALX_GETC
    jr c, .core.__VALX_READ
    or 20h
    cp 'e'
    jr nz, .core.__VALX_READ
    ld d, h                     ; DE = where the number ends without an exponent
    ld e, l
    inc hl
    call .core.__VALX_GETC
    jr c, .core.__VALX_NO_EXPONENT
    cp '+'
    jr z, .core.__VALX_EXPONENT_SIGN
    cp '-'
    jr nz, .core.__VALX_EXPONENT
.core.__VALX_EXPONENT_SIGN:
    inc hl
.core.__VALX_EXPONENT:
    call .core.__VALX_DIGIT
    jr c, .core.__VALX_NO_EXPONENT
.core.__VALX_EXPONENT_DIGITS:
    inc hl
    call .core.__VALX_DIGIT
    jr nc, .core.__VALX_EXPONENT_DIGITS
    jr .core.__VALX_READ
.core.__VALX_NO_EXPONENT:
    ex de, hl
; HL = the end of the number, its start on the stack.
.core.__VALX_READ:
    ld (.core.__VALX_POS), hl
    pop de
    or a
    sbc hl, de
    ld b, h
    ld c, l
    ex de, hl
    jp .core.__VAL_TEXT

; Carry clear when the character at HL is a digit; A destroyed.
.core.__VALX_DIGIT:
    call .core.__VALX_GETC
    ret c
    sub '0'
    cp 10
    ccf
    ret

; A = the character at HL, carry clear; carry set at the end of the text.
; Keeps BC, DE and HL.
.core.__VALX_GETC:
    push de
    ld de, (.core.__VALX_STOP)
    ld a, l
    sub e
    ld a, h
    sbc a, d
    pop de
    ccf
    ret c
    ld a, (hl)
    ret

; A = the first character from the position on that is not a blank (the
; position moves to it), carry clear; carry set at the end of the text.
; Destroys HL.
.core.__VALX_PEEK:
    ld hl, (.core.__VALX_POS)
.core.__VALX_PEEK_NEXT:
    call .core.__VALX_GETC
    ret c
    cp ' '
    jr z, .core.__VALX_BLANK
    cp 9
    jr z, .core.__VALX_BLANK
    or a
    ret
.core.__VALX_BLANK:
    inc hl
    ld (.core.__VALX_POS), hl
    jr .core.__VALX_PEEK_NEXT

; A = the character after the one at the position, as .core.__VALX_GETC.
.core.__VALX_SECOND:
    ld hl, (.core.__VALX_POS)
    inc hl
    jr .core.__VALX_GETC

; The position one character on. Destroys HL.
.core.__VALX_ADVANCE:
    ld hl, (.core.__VALX_POS)
    inc hl
    ld (.core.__VALX_POS), hl
    ret

; One level deeper; beyond 256 the text is refused. Destroys HL and A.
.core.__VALX_ENTER:
    ld hl, (.core.__VALX_DEPTH)
    inc hl
    ld (.core.__VALX_DEPTH), hl
    ld a, h
    or a
    ret z
    ld a, l
    or a
    ret z                       ; 256 itself
    jp .core.__VALX_FAIL

; One level back. Keeps A, BC and DE; destroys HL and F.
.core.__VALX_LEAVE:
    ld hl, (.core.__VALX_DEPTH)
    dec hl
    ld (.core.__VALX_DEPTH), hl
    ret

.core.__VALX_SP:
    defw 0
.core.__VALX_POS:
    defw 0
.core.__VALX_STOP:
    defw 0
.core.__VALX_DEPTH:
    defw 0

; .core.__VAL_TEXT: the number that a text spells, as the compiler reads a
; number in the program: the whole text must be a decimal number (leading
; white space, a sign, digits with an optional ".", an optional exponent "E"
; or "e" with an optional sign and digits), a hexadecimal number as strtod
; reads it ("0x" or "0X", hex digits with an optional ".", an optional binary
; exponent "p" or "P"), or "inf", "infinity" or "nan" in any case; any other
; text is 0. The value is that of the nearest double,
; with its mantissa then cut to the float's 32 bits, so a text gives the same
; five bytes here as in a constant. "inf" and "nan" give 0.5 with the sign,
; as the constant encoding does. A value beyond the float's range stops with
; "6 Number too big"; one below its smallest is 0.
; In: HL = the first character, BC = the number of characters.
; Out: A, E, D, C, B. Destroys HL and F; keeps IX and the alternate registers.
; Cost: about 2000 T-states a digit, plus 4000 a power of ten above the
; digits and 10000 a power below them.
#include once <rom.asm>
.core.__VAL_TEXT:
    ex de, hl
    ld h, b
    ld l, c
    add hl, de
    ld (.core.__VAL_END), hl
    ex de, hl
    xor a
    ld (.core.__VAL_SIGN), a
    ld (.core.__VAL_STICKY), a
    ld (.core.__VAL_DIGITS), a
    ld (.core.__VAL_SEEN), a
    ld de, 0
    ld (.core.__VAL_DEXP), de
    push hl
    ld hl, .core.__VAL_BUF
    ld b, 40
.core.__VAL_CLEAR:
    ld (hl), a
    inc hl
    djnz .core.__VAL_CLEAR
    pop hl
.core.__VAL_SPACE:
    call .core.__VAL_GETC
    jp c, .core.__VAL_ZERO
    cp ' '
    jr z, .core.__VAL_SKIP
    cp 9
    jr c, .core.__VAL_SIGNED
    cp 14
    jr nc, .core.__VAL_SIGNED
.core.__VAL_SKIP:
    inc hl
    jr .core.__VAL_SPACE
.core.__VAL_SIGNED:
    cp '+'
    jr z, .core.__VAL_SIGNCHAR
    cp '-'
    jr nz, .core.__VAL_MANTISSA
    ld a, 80h
    ld (.core.__VAL_SIGN), a
.core.__VAL_SIGNCHAR:
    inc hl
.core.__VAL_MANTISSA:
    call .core.__VAL_WORDS
    jp z, .core.__VAL_HALF
    call .core.__VAL_HEXPREFIX
    jp z, .core.__VAL_HEX
.core.__VAL_INTPART:
    call .core.__VAL_GETC
    jr c, .core.__VAL_ENDMANT
    cp '.'
    jr z, .core.__VAL_POINT
    call .core.__VAL_DIGIT
    jr c, .core.__VAL_ENDMANT
    inc hl
    call .core.__VAL_TAKE
    jr nc, .core.__VAL_INTPART
; A digit that did not fit: it scales the value by ten.
    call .core.__VAL_DEXP_INC
    jr .core.__VAL_INTPART
.core.__VAL_POINT:
    inc hl
.core.__VAL_FRAC:
    call .core.__VAL_GETC
    jr c, .core.__VAL_ENDMANT
    call .core.__VAL_DIGIT
    jr c, .core.__VAL_ENDMANT
    inc hl
    ld c, a
    ld a, (.core.__VAL_DIGITS)
    or c
    jr z, .core.__VAL_LEADZERO  ; a zero before the first significant digit
    ld a, c
    call .core.__VAL_TAKE
    jr c, .core.__VAL_FRAC      ; beyond the kept digits: only the sticky flag
.core.__VAL_LEADZERO:
    ld a, 1
    ld (.core.__VAL_SEEN), a
    push hl
    ld hl, (.core.__VAL_DEXP)
    dec hl
    ld (.core.__VAL_DEXP), hl
    pop hl
    jr .core.__VAL_FRAC
.core.__VAL_ENDMANT:
    ld a, (.core.__VAL_SEEN)
    or a
    jp z, .core.__VAL_ZERO      ; no digit at all
; The exponent: "E" or "e", a sign, at least one digit.
    call .core.__VAL_GETC
    jr c, .core.__VAL_SCALE
    or 20h
    cp 'e'
    jp nz, .core.__VAL_ZERO
    inc hl
    call .core.__VAL_EXPONENT
    jp c, .core.__VAL_ZERO
    call .core.__VAL_DEXP_ADD
.core.__VAL_SCALE:
; The digits as an integer in the buffer's low bytes, times ten to DEXP.
    ld a, (.core.__VAL_DIGITS)
    or a
    jp z, .core.__VAL_ZERO      ; all digits zero
    ld hl, (.core.__VAL_DEXP)
    bit 7, h
    jr nz, .core.__VAL_DOWN
    ld de, 61
    or a
    sbc hl, de
    jp nc, .core.__VAL_BIG      ; at least 10^61
    add hl, de
    ld a, l
    or a
    jr z, .core.__VAL_NORM0
    ld b, a
.core.__VAL_UP:
    push bc
    ld c, 0
    call .core.__VAL_MUL10
    pop bc
    djnz .core.__VAL_UP
.core.__VAL_NORM0:
    ld hl, 0                    ; the binary point below the buffer
    jr .core.__VAL_NORMAL
.core.__VAL_DOWN:
    ld de, -58
    or a
    sbc hl, de
    jp c, .core.__VAL_ZERO      ; below 10^-39 even with 19 digits
    add hl, de
; Move the digits to the top 8 bytes (times 2^256), then divide by ten -DEXP times.
    push hl
    ld hl, .core.__VAL_BUF
    ld de, .core.__VAL_BUF + 32
    ld bc, 8
    ldir
    ld hl, .core.__VAL_BUF
    ld b, 8
.core.__VAL_MOVED:
    ld (hl), 0
    inc hl
    djnz .core.__VAL_MOVED
    pop hl
    xor a
    sub l
    ld b, a
.core.__VAL_DIV:
    push bc
    call .core.__VAL_DIV10
    pop bc
    djnz .core.__VAL_DIV
    ld hl, 256
; HL = the power of two that the buffer is scaled by; the exponent is
; 320 - HL - (the shifts that bring the top bit to bit 319).
.core.__VAL_NORMAL:
    ld de, 320
    ex de, hl
    or a
    sbc hl, de
.core.__VAL_NBYTES:
    ld a, (.core.__VAL_BUF + 39)
    or a
    jr nz, .core.__VAL_NBITS
    push hl
    ld hl, .core.__VAL_BUF + 38
    ld de, .core.__VAL_BUF + 39
    ld bc, 39
    lddr
    xor a
    ld (.core.__VAL_BUF), a
    pop hl
    ld de, -8
    add hl, de
    jr .core.__VAL_NBYTES
.core.__VAL_NBITS:
    ld a, (.core.__VAL_BUF + 39)
    rla
    jr c, .core.__VAL_ROUND
    push hl
    ld hl, .core.__VAL_BUF
    ld b, 40
    or a
.core.__VAL_SHL:
    rl (hl)
    inc hl
    djnz .core.__VAL_SHL
    pop hl
    dec hl
    jr .core.__VAL_NBITS
; The top 64 bits T (bytes 39 to 32): round to 53 bits (the double), nearest
; or even, with every lower bit and dropped digit as the sticky part.
.core.__VAL_ROUND:
    ld (.core.__VAL_EXP), hl
    ld a, (.core.__VAL_BUF + 33)
    bit 2, a
    jr z, .core.__VAL_CUT       ; round bit clear
    and 0Bh                     ; the lowest kept bit and the bits below the round bit
    ld c, a
    ld a, (.core.__VAL_BUF + 32)
    or c
    ld c, a
    ld a, (.core.__VAL_STICKY)
    or c
    ld hl, .core.__VAL_BUF
    ld b, 32
.core.__VAL_STICK:
    or (hl)
    inc hl
    djnz .core.__VAL_STICK
    or a
    jr z, .core.__VAL_CUT       ; exactly half and even
    ld hl, .core.__VAL_BUF + 33
    ld a, (hl)
    add a, 8
    ld (hl), a
    ld b, 6
.core.__VAL_CARRY:
    inc hl
    ld a, (hl)
    adc a, 0
    ld (hl), a
    djnz .core.__VAL_CARRY
    jr nc, .core.__VAL_CUT
    ld (hl), 80h                ; rounded up to the next power of two
    ld hl, (.core.__VAL_EXP)
    inc hl
    ld (.core.__VAL_EXP), hl
.core.__VAL_CUT:
    ld hl, (.core.__VAL_EXP)
    ld de, 128
    add hl, de                  ; the exponent byte, if in range
    ld a, h
    or a
    jr nz, .core.__VAL_RANGE
    ld a, l
    or a
    jr z, .core.__VAL_ZERO
    ld a, (.core.__VAL_BUF + 39)
    and 7Fh
    ld e, a
    ld a, (.core.__VAL_SIGN)
    or e
    ld e, a
    ld a, (.core.__VAL_BUF + 38)
    ld d, a
    ld a, (.core.__VAL_BUF + 37)
    ld c, a
    ld a, (.core.__VAL_BUF + 36)
    ld b, a
    ld a, l
    ret
.core.__VAL_RANGE:
    bit 7, h
    jr nz, .core.__VAL_ZERO
.core.__VAL_BIG:
    rst 8
    defb 5                      ; "6 Number too big"
.core.__VAL_HALF:
    ld a, (.core.__VAL_SIGN)
    ld e, a
    ld a, 80h
    ld d, 0
    ld bc, 0
    ret
.core.__VAL_ZERO:
    xor a
    ld e, a
    ld d, a
    ld c, a
    ld b, a
    ret

; A hexadecimal number, "0x" already taken: hex digits with an optional "."
; and an optional binary exponent "p" or "P" with a sign and decimal digits.
; Up to 16 digits are kept (64 bits), DEXP counts the power of two.
.core.__VAL_HEX:
    call .core.__VAL_GETC
    jr c, .core.__VAL_HEXEND
    cp '.'
    jr z, .core.__VAL_HEXPOINT
    call .core.__VAL_HEXDIGIT
    jr c, .core.__VAL_HEXEND
    inc hl
    call .core.__VAL_HEXTAKE
    jr nc, .core.__VAL_HEX
    ld de, 4                    ; a digit that did not fit scales by 16
    call .core.__VAL_DEXP_ADD
    jr .core.__VAL_HEX
.core.__VAL_HEXPOINT:
    inc hl
.core.__VAL_HEXFRAC:
    call .core.__VAL_GETC
    jr c, .core.__VAL_HEXEND
    call .core.__VAL_HEXDIGIT
    jr c, .core.__VAL_HEXEND
    inc hl
    ld c, a
    ld a, (.core.__VAL_DIGITS)
    or c
    jr z, .core.__VAL_HEXLEAD
    ld a, c
    call .core.__VAL_HEXTAKE
    jr c, .core.__VAL_HEXFRAC
.core.__VAL_HEXLEAD:
    ld a, 1
    ld (.core.__VAL_SEEN), a
    ld de, -4
    call .core.__VAL_DEXP_ADD
    jr .core.__VAL_HEXFRAC
.core.__VAL_HEXEND:
    ld a, (.core.__VAL_SEEN)
    or a
    jp z, .core.__VAL_ZERO
    call .core.__VAL_GETC
    jr c, .core.__VAL_HEXSCALE
    or 20h
    cp 'p'
    jp nz, .core.__VAL_ZERO
    inc hl
    call .core.__VAL_EXPONENT
    jp c, .core.__VAL_ZERO
    call .core.__VAL_DEXP_ADD
.core.__VAL_HEXSCALE:
    ld a, (.core.__VAL_DIGITS)
    or a
    jp z, .core.__VAL_ZERO
; The buffer holds the digits as an integer; the value is it times 2^DEXP,
; so the buffer's scale is -DEXP (kept within the exponent's reach).
    ld hl, (.core.__VAL_DEXP)
    ld de, 400
    add hl, de
    bit 7, h
    jp nz, .core.__VAL_ZERO     ; far below the smallest float
    ld de, -800
    add hl, de
    bit 7, h
    jp z, .core.__VAL_BIG       ; far above the largest
    ld hl, (.core.__VAL_DEXP)
    ex de, hl
    ld hl, 0
    or a
    sbc hl, de
    jp .core.__VAL_NORMAL

; Z set when the text at HL begins with "0x" or "0X"; HL then moves past it.
.core.__VAL_HEXPREFIX:
    call .core.__VAL_GETC
    jr c, .core.__VAL_NOPREFIX
    cp '0'
    ret nz
    inc hl
    call .core.__VAL_GETC
    jr c, .core.__VAL_UNPREFIX
    or 20h
    cp 'x'
    jr nz, .core.__VAL_UNPREFIX
    inc hl
    ret
.core.__VAL_UNPREFIX:
    dec hl
.core.__VAL_NOPREFIX:
    or 1
    ret

; A = the hex digit's value, carry clear; carry set when A is no hex digit.
.core.__VAL_HEXDIGIT:
    cp '0'
    ret c
    cp '9' + 1
    jr c, .core.__VAL_HEXDEC
    or 20h
    cp 'a'
    ret c
    cp 'f' + 1
    ccf
    ret c
    sub 'a' - 10
    ret
.core.__VAL_HEXDEC:
    sub '0'
    ret

; Takes the hex digit A: carry clear when kept (16 at most), set when it only
; went into the sticky flag.
.core.__VAL_HEXTAKE:
    ld c, a
    ld a, 1
    ld (.core.__VAL_SEEN), a
    ld a, (.core.__VAL_DIGITS)
    cp 16
    jp nc, .core.__VAL_TAKE_OVER
    ld b, a
    or c
    ret z
    inc b
    ld a, b
    ld (.core.__VAL_DIGITS), a
    push hl
    ld b, 4
.core.__VAL_HEXSHIFT:
    push bc
    ld hl, .core.__VAL_BUF
    ld b, 8
    or a
.core.__VAL_HEXSHIFT8:
    rl (hl)
    inc hl
    djnz .core.__VAL_HEXSHIFT8
    pop bc
    djnz .core.__VAL_HEXSHIFT
    ld a, (.core.__VAL_BUF)
    or c
    ld (.core.__VAL_BUF), a
    pop hl
    or a
    ret

.core.__VAL_DEXP_ADD:
    push hl
    ld hl, (.core.__VAL_DEXP)
    add hl, de
    ld (.core.__VAL_DEXP), hl
    pop hl
    ret

; An exponent from HL to the end of the text: an optional sign and at least
; one decimal digit. DE = its value (kept within +-4096), carry clear; carry
; set when the text is anything else.
.core.__VAL_EXPONENT:
    ld b, 0                     ; the exponent's sign
    call .core.__VAL_GETC
    ret c
    cp '+'
    jr z, .core.__VAL_ESIGN
    cp '-'
    jr nz, .core.__VAL_EDIGITS
    dec b
.core.__VAL_ESIGN:
    inc hl
.core.__VAL_EDIGITS:
    ld de, 0
    ld c, 0                     ; digits seen
.core.__VAL_ELOOP:
    call .core.__VAL_GETC
    jr c, .core.__VAL_EEND
    call .core.__VAL_DIGIT
    ret c
    inc hl
    inc c
    push hl
    ld h, d
    ld l, e
    add hl, hl
    add hl, hl
    add hl, de
    add hl, hl                  ; exponent * 10
    ld e, a
    ld d, 0
    add hl, de
    ex de, hl
    pop hl
    ld a, d
    cp 10h
    jr c, .core.__VAL_ELOOP
    ld de, 1000h                ; far beyond any range either way
    jr .core.__VAL_ELOOP
.core.__VAL_EEND:
    ld a, c
    or a
    jr z, .core.__VAL_ENONE
    inc b
    ret nz                      ; carry clear from "or a"
    push hl
    ld hl, 0
    or a
    sbc hl, de
    ex de, hl
    pop hl
    or a
    ret
.core.__VAL_ENONE:
    scf
    ret

; A = the character at HL, carry clear; carry set at the end of the text.
.core.__VAL_GETC:
    push de
    ld de, (.core.__VAL_END)
    ld a, h
    cp d
    jr nz, .core.__VAL_GETC_IN
    ld a, l
    cp e
    jr nz, .core.__VAL_GETC_IN
    pop de
    scf
    ret
.core.__VAL_GETC_IN:
    pop de
    ld a, (hl)
    or a
    ret

; A = the digit's value, carry clear, when A is a digit; carry set otherwise.
.core.__VAL_DIGIT:
    sub '0'
    cp 10
    ccf
    ret

; Takes the digit A into the kept digits (19 at most, which fit 64 bits):
; carry clear when it was kept, set when it only went into the sticky flag.
.core.__VAL_TAKE:
    ld c, a
    ld a, 1
    ld (.core.__VAL_SEEN), a
    ld a, (.core.__VAL_DIGITS)
    cp 19
    jr nc, .core.__VAL_TAKE_OVER
    ld b, a
    or c
    ret z                       ; leading zeros are not counted
    inc b
    ld a, b
    ld (.core.__VAL_DIGITS), a
    push hl
    call .core.__VAL_MUL10
    pop hl
    or a
    ret
.core.__VAL_TAKE_OVER:
    ld a, (.core.__VAL_STICKY)
    or c
    ld (.core.__VAL_STICKY), a
    scf
    ret

.core.__VAL_DEXP_INC:
    push hl
    ld hl, (.core.__VAL_DEXP)
    inc hl
    ld (.core.__VAL_DEXP), hl
    pop hl
    ret

; The buffer times ten plus C. Destroys A, BC, DE, HL.
.core.__VAL_MUL10:
    ld hl, .core.__VAL_BUF
    ld b, 40
.core.__VAL_MUL10_LOOP:
    push hl
    ld l, (hl)
    ld h, 0
    add hl, hl
    ld d, h
    ld e, l
    add hl, hl
    add hl, hl
    add hl, de
    ld e, c
    ld d, 0
    add hl, de
    ld a, l
    ld c, h
    pop hl
    ld (hl), a
    inc hl
    djnz .core.__VAL_MUL10_LOOP
    ret

; The buffer divided by ten; a remainder goes into the sticky flag.
.core.__VAL_DIV10:
    ld hl, .core.__VAL_BUF + 39
    ld b, 40
    xor a
.core.__VAL_DIV10_LOOP:
    ld e, (hl)
    ld d, 8
.core.__VAL_DIV10_BIT:
    sla e
    rla
    cp 10
    jr c, .core.__VAL_DIV10_NEXT
    sub 10
    inc e
.core.__VAL_DIV10_NEXT:
    dec d
    jr nz, .core.__VAL_DIV10_BIT
    ld (hl), e
    dec hl
    djnz .core.__VAL_DIV10_LOOP
    ld hl, .core.__VAL_STICKY
    or (hl)
    ld (hl), a
    ret

; Z set when the text from HL on is "inf", "infinity" or "nan" (any case) to its end.
.core.__VAL_WORDS:
    push hl
    ld de, .core.__VAL_W_INFINITY
    call .core.__VAL_WORD
    pop hl
    ret z
    push hl
    ld de, .core.__VAL_W_INF
    call .core.__VAL_WORD
    pop hl
    ret z
    push hl
    ld de, .core.__VAL_W_NAN
    call .core.__VAL_WORD
    pop hl
    ret
.core.__VAL_WORD:
    ld a, (de)
    or a
    jr z, .core.__VAL_WORD_END
    call .core.__VAL_GETC
    jr c, .core.__VAL_WORD_NO
    or 20h
    ex de, hl
    cp (hl)
    ex de, hl
    ret nz
    inc hl
    inc de
    jr .core.__VAL_WORD
.core.__VAL_WORD_END:
    call .core.__VAL_GETC
    ccf
    sbc a, a                    ; 0 (Z) at the end, 0FFh (NZ) when text follows
    ret
.core.__VAL_WORD_NO:
    or 1
    ret
.core.__VAL_W_INFINITY:
    defb "infinity", 0
.core.__VAL_W_INF:
    defb "inf", 0
.core.__VAL_W_NAN:
    defb "nan", 0

.core.__VAL_END:
    defw 0
.core.__VAL_DEXP:
    defw 0
.core.__VAL_EXP:
    defw 0
.core.__VAL_SIGN:
    defb 0
.core.__VAL_STICKY:
    defb 0
.core.__VAL_DIGITS:
    defb 0
.core.__VAL_SEEN:
    defb 0
.core.__VAL_BUF:
    defs 40

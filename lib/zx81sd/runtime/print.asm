; PRINT on the zx81sd display file: 24 lines of 32 characters in the ZX81
; character set (bootstrap.asm lays it out; D_FILE at 400Ch points at it).
;
; .core.__PRINT_CHAR: prints the byte in A at the print position and moves it on.
;   In: A = the character. Out: nothing. Keeps BC, DE, HL, IX, IY and the
;   alternate registers; destroys AF. Cost: about 250 T-states; a character
;   that goes past the bottom adds the scroll (about 17000 T-states).
;
; What the bytes do:
;   32-127  the ZX81 character the page tools map the ASCII character to (small
;           letters as capitals, "#" the pound sign); those without one print "?".
;   128-143 the Spectrum's block graphics, as the ZX81's quadrant characters.
;   6 comma (to column 0 or 16), 8 one cell back, 9 one cell on, 13 end of
;   line, 22 + y + x AT y, x, 23 + n + m TAB n (taken modulo 32); 16-21 + n
;   (INK, PAPER, FLASH, BRIGHT, INVERSE, OVER) take their parameter and do
;   nothing: the display has no colours. Any other byte prints "?".
; After column 31 the position waits at column 32: the next character goes
; to the next line, an end of line moves there without an empty line. Moving
; below row 23 scrolls the display up one line, without a prompt.
;
; The position is .core.__PRINT_POS: the column (0-32) in its low byte, the
; row (0-23) in its high byte.
#include once <bootstrap.asm>
#include once <error.asm>

.core.__PRINT_CHAR:
    push hl
    push de
    push bc
    ld hl, (.core.__PRINT_STATE)
    call .core.__PRINT_JP_HL
    pop bc
    pop de
    pop hl
    ret
.core.__PRINT_JP_HL:
    jp (hl)

; The state of no pending control code: A is a character or a control code.
.core.__PRINT_NORMAL:
    cp 32
    jp c, .core.__PRINT_CONTROL
    cp 128
    jr nc, .core.__PRINT_HIGH
    sub 32
    ld e, a
    ld d, 0
    ld hl, .core.__PRINT_MAP
    add hl, de
    ld a, (hl)
    jr .core.__PRINT_CODE_A
.core.__PRINT_HIGH:
    cp 144
    jr nc, .core.__PRINT_UNKNOWN
; Spectrum block graphic: bit 0 top right, bit 1 top left, bit 2 bottom
; right, bit 3 bottom left; to the quadrant mask of .core.__PRINT_QUADRANTS.
    ld c, a
    xor a
    rr c
    jr nc, .core.__PRINT_HIGH_1
    or 2
.core.__PRINT_HIGH_1:
    rr c
    jr nc, .core.__PRINT_HIGH_2
    or 1
.core.__PRINT_HIGH_2:
    rr c
    jr nc, .core.__PRINT_HIGH_3
    or 8
.core.__PRINT_HIGH_3:
    rr c
    jr nc, .core.__PRINT_HIGH_4
    or 4
.core.__PRINT_HIGH_4:
    ld e, a
    ld d, 0
    ld hl, .core.__PRINT_QUADRANTS
    add hl, de
    ld a, (hl)
    jr .core.__PRINT_CODE_A
.core.__PRINT_UNKNOWN:
    ld a, 0Fh                   ; ?
; The ZX81 code in A goes into the cell at the position, which moves on.
.core.__PRINT_CODE_A:
    ld c, a
    ld hl, (.core.__PRINT_POS)
    ld a, l
    cp 32
    jr c, .core.__PRINT_CODE_CELL
    call .core.__PRINT_NEWLINE
    ld hl, (.core.__PRINT_POS)
.core.__PRINT_CODE_CELL:
    push hl
    call .core.__PRINT_CELL_ADDR
    ld (hl), c
    pop hl
    inc l
    ld (.core.__PRINT_POS), hl
    ret

; HL = the address of the cell at row H, column L (below 32). Destroys DE, F.
.core.__PRINT_CELL_ADDR:
    ld e, l
    ld l, h
    ld h, 0
    ld d, h
    push de
    ld e, l
    add hl, hl
    add hl, hl
    add hl, hl
    add hl, hl
    add hl, hl
    add hl, de                  ; row * 33
    pop de
    add hl, de
    ld de, .core.__ZX81_DFILE + 1
    add hl, de
    ret

; To column 0 of the next row, scrolling at the bottom. Destroys AF, BC, DE, HL.
.core.__PRINT_NEWLINE:
    ld hl, (.core.__PRINT_POS)
    ld l, 0
    inc h
    ld a, h
    cp 24
    jr c, .core.__PRINT_NEWLINE_SET
    dec h
    push hl
    call .core.__PRINT_SCROLL
    pop hl
.core.__PRINT_NEWLINE_SET:
    ld (.core.__PRINT_POS), hl
    ret

; The display one line up; the bottom line blank. Destroys AF, BC, DE, HL.
.core.__PRINT_SCROLL:
    ld de, .core.__ZX81_DFILE + 1
    ld hl, .core.__ZX81_DFILE + 1 + 33
    ld bc, 23 * 33
    ldir
    ex de, hl
    ld b, 32
.core.__PRINT_SCROLL_BLANK:
    ld (hl), 0
    inc hl
    djnz .core.__PRINT_SCROLL_BLANK
    ret

.core.__PRINT_CONTROL:
    cp 13
    jp z, .core.__PRINT_NEWLINE
    cp 6
    jr z, .core.__PRINT_COMMA_DO
    cp 8
    jr z, .core.__PRINT_BACK
    cp 9
    jr z, .core.__PRINT_FORWARD
    cp 16
    jp c, .core.__PRINT_UNKNOWN
    cp 24
    jp nc, .core.__PRINT_UNKNOWN
    ld (.core.__PRINT_CODE), a
    ld hl, .core.__PRINT_PARAM1
    ld (.core.__PRINT_STATE), hl
    ret
.core.__PRINT_BACK:
    ld hl, (.core.__PRINT_POS)
    ld a, l
    or a
    ret z
    dec l
    ld (.core.__PRINT_POS), hl
    ret
.core.__PRINT_FORWARD:
    ld a, 0                     ; a blank
    jp .core.__PRINT_CODE_A
.core.__PRINT_COMMA_DO:
    ld a, (.core.__PRINT_POS)
    cp 32
    call z, .core.__PRINT_NEWLINE   ; a full line: the comma counts on the next one
    ld a, (.core.__PRINT_POS)
    cp 16
    ld a, 16
    jr c, .core.__PRINT_TAB_DO
    xor a
; To column A (taken modulo 32) of this line, or of the next one when it is
; behind, printing blanks on the way.
.core.__PRINT_TAB_DO:
    and 31
    ld b, a
    ld a, (.core.__PRINT_POS)
    cp 32
    jr z, .core.__PRINT_TAB_NEXT
    cp b
    ret z
    jr c, .core.__PRINT_TAB_FILL
.core.__PRINT_TAB_NEXT:
    ld a, (.core.__PRINT_POS)
    cp 32
    jr nc, .core.__PRINT_TAB_LINE
    push bc
    xor a
    call .core.__PRINT_CODE_A
    pop bc
    jr .core.__PRINT_TAB_NEXT
.core.__PRINT_TAB_LINE:
    push bc
    call .core.__PRINT_NEWLINE
    pop bc
.core.__PRINT_TAB_FILL:
    ld a, (.core.__PRINT_POS)
    cp b
    ret nc
    push bc
    xor a
    call .core.__PRINT_CODE_A
    pop bc
    jr .core.__PRINT_TAB_FILL

; The first parameter byte of a control code 16-23.
.core.__PRINT_PARAM1:
    ld hl, .core.__PRINT_NORMAL
    ld (.core.__PRINT_STATE), hl
    ld c, a
    ld a, (.core.__PRINT_CODE)
    cp 22
    ret c                       ; a colour: nothing on this display
    ld a, c
    ld (.core.__PRINT_PARAM), a
    ld hl, .core.__PRINT_PARAM2
    ld (.core.__PRINT_STATE), hl
    ret

; The second parameter byte of AT (22) or TAB (23).
.core.__PRINT_PARAM2:
    ld hl, .core.__PRINT_NORMAL
    ld (.core.__PRINT_STATE), hl
    ld c, a
    ld a, (.core.__PRINT_CODE)
    cp 22
    ld a, (.core.__PRINT_PARAM)
    jp nz, .core.__PRINT_TAB_DO
    ld h, a
    ld a, c
    jr .core.__PRINT_AT_HA

; PRINT AT y, x. In: y on the stack (as "push af" leaves it, removed), A = x.
; x above 31 stops the program with "B Integer out of range", y above 23 with
; "5 Out of screen". Destroys AF and HL.
.core.PRINT_AT:
    pop hl
    ex (sp), hl
; H = the row, A = the column.
.core.__PRINT_AT_HA:
    cp 32
    jr nc, .core.__PRINT_AT_RANGE
    ld l, a
    ld a, h
    cp 24
    jr nc, .core.__PRINT_AT_SCREEN
    ld (.core.__PRINT_POS), hl
    ret
.core.__PRINT_AT_RANGE:
    ld a, 10
    jp .core.__ERROR
.core.__PRINT_AT_SCREEN:
    ld a, 4
    jp .core.__ERROR

; PRINT TAB n. In: A = n. Destroys AF, BC, DE and HL.
.core.PRINT_TAB:
    ld c, a
    ld hl, (.core.__PRINT_STATE)
    ld de, .core.__PRINT_NORMAL
    or a
    sbc hl, de
    ld a, c
    jp z, .core.__PRINT_TAB_DO
    ; a control code waits for its parameters: TAB n is two of them.
    ld a, 23
    call .core.__PRINT_CHAR
    ld a, c
    call .core.__PRINT_CHAR
    xor a
    jp .core.__PRINT_CHAR

; The "," separator of PRINT. Destroys AF, BC, DE and HL.
.core.PRINT_COMMA:
    ld a, 6
    jp .core.__PRINT_CHAR

; The end of a PRINT without ";" or ",". Destroys AF.
.core.PRINT_EOL:
    ld a, 13
    jp .core.__PRINT_CHAR

; Prints the string at HL (its length word, then the characters; 0 for none).
; Destroys AF, BC and HL.
.core.__PRINT_STRING:
    ld a, h
    or l
    ret z
    ld c, (hl)
    inc hl
    ld b, (hl)
.core.__PRINT_STRING_LOOP:
    ld a, b
    or c
    ret z
    inc hl
    ld a, (hl)
    call .core.__PRINT_CHAR
    dec bc
    jr .core.__PRINT_STRING_LOOP

.core.__PRINT_MAP:
    defb 000h, 00Fh, 00Bh, 00Ch, 00Dh, 00Fh, 00Fh, 00Fh, 010h, 011h, 017h, 015h, 01Ah, 016h, 01Bh, 018h   ; 32-47
    defb 01Ch, 01Dh, 01Eh, 01Fh, 020h, 021h, 022h, 023h, 024h, 025h, 00Eh, 019h, 013h, 014h, 012h, 00Fh   ; 48-63
    defb 00Fh, 026h, 027h, 028h, 029h, 02Ah, 02Bh, 02Ch, 02Dh, 02Eh, 02Fh, 030h, 031h, 032h, 033h, 034h   ; 64-79
    defb 035h, 036h, 037h, 038h, 039h, 03Ah, 03Bh, 03Ch, 03Dh, 03Eh, 03Fh, 00Fh, 00Fh, 00Fh, 00Fh, 00Fh   ; 80-95
    defb 00Fh, 026h, 027h, 028h, 029h, 02Ah, 02Bh, 02Ch, 02Dh, 02Eh, 02Fh, 030h, 031h, 032h, 033h, 034h   ; 96-111
    defb 035h, 036h, 037h, 038h, 039h, 03Ah, 03Bh, 03Ch, 03Dh, 03Eh, 03Fh, 00Fh, 00Fh, 00Fh, 00Fh, 00Fh   ; 112-127
; The ZX81 character of each quadrant mask: bit 0 top left, bit 1 top right,
; bit 2 bottom left, bit 3 bottom right.
.core.__PRINT_QUADRANTS:
    defb 000h, 001h, 002h, 003h, 004h, 005h, 006h, 007h
    defb 087h, 086h, 085h, 084h, 083h, 082h, 081h, 080h

.core.__PRINT_POS:
    defw 0
.core.__PRINT_STATE:
    defw .core.__PRINT_NORMAL
.core.__PRINT_CODE:
    defb 0
.core.__PRINT_PARAM:
    defb 0

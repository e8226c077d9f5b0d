; PRINT on the whole 24-line screen: the character output that every print
; routine goes through, and the PRINT separators AT, TAB, comma and end of line.
;
; .core.__PRINT_CHAR: prints the byte in A at the print position and moves it on.
;   In: A = the character. Out: nothing. Keeps BC, DE, HL, IX, IY and the
;   alternate registers; destroys AF. Does not touch the interrupt state.
;   Cost: 735 T-states for a character of the font or a UDG with plain colours
;   (OVER 0, INVERSE 0, no BOLD or ITALIC, no mask, no INK/PAPER 9), about 900
;   with OVER or INVERSE and 1200 with BOLD or ITALIC, against about 1400 for
;   the ROM's RST 16; a character that
;   wraps past the bottom adds the scroll (about 140000 T-states).
;   The number printers call it once per character.
;
; What the bytes do, as in Sinclair BASIC:
;   32-127  a glyph of the character set at CHARS + 256 (CHARS is the system
;           variable), 128-143 the block graphics, 144-164 the UDGs at the
;           address in the UDG system variable, 165-255 Sinclair BASIC's
;           keywords (RND ... COPY) with its spacing: a space before those
;           from OR on that begin with a letter, unless the last character
;           printed (since CLS) was a space, and one after those that end in
;           a letter or "$" (but RND, INKEY$ and PI).
;   6 comma, 8 one cell back, 9 one cell on, 13 end of line, 16-21 + n the temporary INK,
;   PAPER, FLASH, BRIGHT, INVERSE or OVER n, 22 + y + x AT y, x, 23 + n + m
;   TAB n (n + 256 m, taken modulo 32); any other byte below 32 prints "?".
; A glyph goes into the cell at the position with the temporary attribute
; (ATTR_T, MASK_T, INK/PAPER 9), OVER and INVERSE of P_FLAG and BOLD and
; ITALIC. After column 31 the position waits at column 32: the next glyph
; goes to the next line, an end of line moves there without an empty line.
; Moving below row 23 scrolls the whole screen up one line, without a prompt;
; the new bottom line takes the permanent attribute (ATTR_P).
;
; The position is .core.__PRINT_POS: the column (0-32) in its low byte, the
; row (0-23) in its high byte.
;
; With __PRINT_PLAIN_TEXT__ defined (the compiler defines it when it sees that
; the program prints only glyphs 32-164, ends of line and commas), the keywords
; and the control codes other than 6 and 13 are left out: such a byte prints "?".
; With __PRINT_NO_STYLES__ defined (no BOLD or ITALIC in the program, so
; .core.__STYLE_FLAGS stays 0), the reshaping of glyphs is left out.
#include once <rom.asm>
#include once <copy_attr.asm>
#include once <error.asm>
#ifndef __PRINT_PLAIN_TEXT__
#include once <ink.asm>
#include once <paper.asm>
#include once <flash.asm>
#include once <bright.asm>
#include once <inverse.asm>
#include once <over.asm>
#endif

.core.__PRINT_CHAR:
    push hl
    push de
    push bc
    call .core.__PRINT_VECTOR
    pop bc
    pop de
    pop hl
    ret
; Where the next byte goes: .core.__PRINT_NORMAL, or the handler of a control
; code's parameter (the jump's address is .core.__PRINT_STATE).
.core.__PRINT_VECTOR:
    jp .core.__PRINT_NORMAL
.core.__PRINT_STATE EQU .core.__PRINT_VECTOR + 1

; A byte with no parameter pending. Destroys AF, BC, DE and HL.
.core.__PRINT_NORMAL:
    cp 32
    jp c, .core.__PRINT_CONTROL
    ld c, a
    ld hl, (.core.__PRINT_POS)
    ld a, l
    cp 32
    call nc, .core.__PRINT_NEXT_LINE
    ld a, c
    cp 128
    jp nc, .core.__PRINT_HIGH
    ld (.core.__PRINT_LAST), a
    ex de, hl
    ld l, a
    ld h, 0
    add hl, hl
    add hl, hl
    add hl, hl
    ld bc, (.core.ROM_CHARS)
    add hl, bc
    ex de, hl

; DE = the 8 glyph bytes, HL = the position (on the screen).
.core.__PRINT_GLYPH:
    push hl
    ld a, h
    and $18
    or $40
    ld b, a
    ld a, h
    rrca
    rrca
    rrca
    and $E0
    or l
    ld l, a
    ld h, b
    ld a, (.core.ROM_P_FLAG)
#ifndef __PRINT_NO_STYLES__
    ld b, a
    ld a, (.core.__STYLE_FLAGS)
    or b
#endif
    and $05
    jp nz, .core.__PRINT_STYLED
    ld a, (de)
    ld (hl), a
    inc de
    inc h
    ld a, (de)
    ld (hl), a
    inc de
    inc h
    ld a, (de)
    ld (hl), a
    inc de
    inc h
    ld a, (de)
    ld (hl), a
    inc de
    inc h
    ld a, (de)
    ld (hl), a
    inc de
    inc h
    ld a, (de)
    ld (hl), a
    inc de
    inc h
    ld a, (de)
    ld (hl), a
    inc de
    inc h
    ld a, (de)
    ld (hl), a

; HL = the cell's last bitmap byte; the position on the stack.
.core.__PRINT_ATTR:
    ld a, h
    rrca
    rrca
    rrca
    and $03
    or $58
    ld h, a
    call .core.__COLOUR_APPLY
    pop hl
    inc l
    ld (.core.__PRINT_POS), hl
    ret

; OVER, INVERSE, BOLD or ITALIC. BOLD and ITALIC reshape a copy of the glyph;
; then one loop per OVER/INVERSE case writes it.
.core.__PRINT_STYLED:
#ifndef __PRINT_NO_STYLES__
    ld a, (.core.__STYLE_FLAGS)
    and 5
    jr z, .core.__PRINT_STYLED_WRITE
    push hl
    ld hl, .core.__PRINT_SHAPE_BUF
    ld b, 8
.core.__PRINT_STYLED_COPY:
    ld a, (de)
    ld (hl), a
    inc de
    inc hl
    djnz .core.__PRINT_STYLED_COPY
    ld a, (.core.__STYLE_FLAGS)
    rra
    jr nc, .core.__PRINT_STYLED_ITALIC
    ld hl, .core.__PRINT_SHAPE_BUF
    ld b, 8
.core.__PRINT_STYLED_BOLD:
    ld a, (hl)
    srl a
    or (hl)
    ld (hl), a
    inc hl
    djnz .core.__PRINT_STYLED_BOLD
.core.__PRINT_STYLED_ITALIC:
    ld a, (.core.__STYLE_FLAGS)
    and 4
    jr z, .core.__PRINT_STYLED_SHAPED
    ld hl, .core.__PRINT_SHAPE_BUF
    srl (hl)
    inc hl
    srl (hl)
    inc hl
    srl (hl)
    ld hl, .core.__PRINT_SHAPE_BUF + 6
    sla (hl)
    inc hl
    sla (hl)
.core.__PRINT_STYLED_SHAPED:
    pop hl
    ld de, .core.__PRINT_SHAPE_BUF
#endif
.core.__PRINT_STYLED_WRITE:
    ld b, 8
    ld a, (.core.ROM_P_FLAG)
    and 5
    jr z, .core.__PRINT_STYLED_PLAIN
    cp 4
    jr z, .core.__PRINT_STYLED_INVERSE
    cp 1
    jr z, .core.__PRINT_STYLED_OVER
.core.__PRINT_STYLED_BOTH:
    ld a, (de)
    cpl
    xor (hl)
    ld (hl), a
    inc de
    inc h
    djnz .core.__PRINT_STYLED_BOTH
    jr .core.__PRINT_STYLED_END
.core.__PRINT_STYLED_INVERSE:
    ld a, (de)
    cpl
    ld (hl), a
    inc de
    inc h
    djnz .core.__PRINT_STYLED_INVERSE
    jr .core.__PRINT_STYLED_END
.core.__PRINT_STYLED_OVER:
    ld a, (de)
    xor (hl)
    ld (hl), a
    inc de
    inc h
    djnz .core.__PRINT_STYLED_OVER
    jr .core.__PRINT_STYLED_END
.core.__PRINT_STYLED_PLAIN:
    ld a, (de)
    ld (hl), a
    inc de
    inc h
    djnz .core.__PRINT_STYLED_PLAIN
.core.__PRINT_STYLED_END:
    dec h
    jp .core.__PRINT_ATTR

; A = 128-255, C = the same, HL = the position.
.core.__PRINT_HIGH:
    cp 165
#ifdef __PRINT_PLAIN_TEXT__
    jr nc, .core.__PRINT_QUESTION
#else
    jr nc, .core.__PRINT_TOKEN
#endif
    ld (.core.__PRINT_LAST), a
    cp 144
    jr c, .core.__PRINT_BLOCK
.core.__PRINT_UDG:
    sub 144
    ex de, hl
    ld l, a
    ld h, 0
    add hl, hl
    add hl, hl
    add hl, hl
    ld bc, (.core.ROM_UDG)
    add hl, bc
    ex de, hl
    jp .core.__PRINT_GLYPH

#ifndef __PRINT_PLAIN_TEXT__
; A keyword, C = its code (165-255).
.core.__PRINT_TOKEN:
    sub 165
    ld b, a
    ld hl, .core.__PRINT_TOKENS
.core.__PRINT_TOKEN_FIND:
    ld a, b
    or a
    jr z, .core.__PRINT_TOKEN_FOUND
.core.__PRINT_TOKEN_SKIP:
    bit 7, (hl)
    inc hl
    jr z, .core.__PRINT_TOKEN_SKIP
    dec b
    jr .core.__PRINT_TOKEN_FIND
.core.__PRINT_TOKEN_FOUND:
    ld a, c
    cp 197
    jr c, .core.__PRINT_TOKEN_EACH
    ld a, (hl)
    cp 'A'
    jr c, .core.__PRINT_TOKEN_EACH
    ld a, (.core.__PRINT_LAST)
    cp ' '
    jr z, .core.__PRINT_TOKEN_EACH
    call .core.__PRINT_TOKEN_SPACE
.core.__PRINT_TOKEN_EACH:
    ld a, (hl)
    and $7F
    push hl
    push bc
    call .core.__PRINT_NORMAL
    pop bc
    pop hl
    bit 7, (hl)
    inc hl
    jr z, .core.__PRINT_TOKEN_EACH
    dec hl
    ld a, (hl)
    and $7F
    cp '$'
    jr z, .core.__PRINT_TOKEN_AFTER
    cp 'A'
    ret c
.core.__PRINT_TOKEN_AFTER:
    ld a, c
    cp 168
    ret c
.core.__PRINT_TOKEN_SPACE:
    push hl
    push bc
    ld a, ' '
    call .core.__PRINT_NORMAL
    pop bc
    pop hl
    ret

#endif

; Block graphics: bit 0 the top right quarter, 1 top left, 2 bottom right, 3 bottom left.
.core.__PRINT_BLOCK:
    ld de, .core.__PRINT_GLYPH_BUF
    ld b, a
    call .core.__PRINT_BLOCK_HALF
    srl b
    srl b
    call .core.__PRINT_BLOCK_HALF
    ld de, .core.__PRINT_GLYPH_BUF
    jp .core.__PRINT_GLYPH
; Four rows of the half whose quarters are bits 1 (left) and 0 (right) of B.
.core.__PRINT_BLOCK_HALF:
    xor a
    bit 1, b
    jr z, .core.__PRINT_BLOCK_RIGHT
    or $F0
.core.__PRINT_BLOCK_RIGHT:
    bit 0, b
    jr z, .core.__PRINT_BLOCK_STORE
    or $0F
.core.__PRINT_BLOCK_STORE:
    ld (de), a
    inc de
    ld (de), a
    inc de
    ld (de), a
    inc de
    ld (de), a
    inc de
    ret

; A = a byte below 32.
.core.__PRINT_CONTROL:
    cp 13
    jr z, .core.__PRINT_NEWLINE
    cp 6
    jr z, .core.__PRINT_COMMA_DO
#ifndef __PRINT_PLAIN_TEXT__
    cp 8
    jr z, .core.__PRINT_BACK
    cp 9
    jr z, .core.__PRINT_RIGHT
    cp 16
    jr c, .core.__PRINT_QUESTION
    cp 24
    jr nc, .core.__PRINT_QUESTION
    ld (.core.__PRINT_CODE), a
    ld hl, .core.__PRINT_PARAM1
    ld (.core.__PRINT_STATE), hl
    ret
#endif
.core.__PRINT_QUESTION:
    ld a, '?'
    jp .core.__PRINT_NORMAL

; End of line: column 0 of the next row (scrolling at the bottom).
.core.__PRINT_NEWLINE:
    ld hl, (.core.__PRINT_POS)
    call .core.__PRINT_NEXT_LINE
    ld (.core.__PRINT_POS), hl
    ret

#ifndef __PRINT_PLAIN_TEXT__
; One cell back: from column 0 to column 31 of the row above (none above row 0).
.core.__PRINT_BACK:
    ld hl, (.core.__PRINT_POS)
    ld a, l
    or a
    jr nz, .core.__PRINT_BACK_COL
    or h
    ret z
    dec h
    ld l, 32
.core.__PRINT_BACK_COL:
    dec l
    ld (.core.__PRINT_POS), hl
    ret

; One cell on: a space printed with P_FLAG = 1 (OVER 1 alone: the pixels stay,
; the cell takes ATTR_T), as the ROM does.
.core.__PRINT_RIGHT:
    ld hl, .core.ROM_P_FLAG
    ld a, (hl)
    push af
    ld (hl), 1
    ld a, ' '
    call .core.__PRINT_NORMAL
    pop af
    ld (.core.ROM_P_FLAG), a
    ret

#endif

; Comma: spaces up to column 16, or up to the next line when at 16 or beyond.
.core.__PRINT_COMMA_DO:
    ld a, (.core.__PRINT_POS)
    ld b, a
    ld a, 31
    sub b
    and 16
    sub b
    and 31
    jr .core.__PRINT_SPACES

; TAB n: spaces up to column n modulo 32, on the next line when the position
; is beyond it. In: A = n.
.core.__PRINT_TAB_DO:
    and 31
    ld b, a
    ld a, (.core.__PRINT_POS)
    ld c, a
    ld a, b
    sub c
    and 31
; A = the number of spaces to print.
.core.__PRINT_SPACES:
    or a
    ret z
    ld b, a
.core.__PRINT_SPACES_LOOP:
    push bc
    ld a, ' '
    call .core.__PRINT_NORMAL
    pop bc
    djnz .core.__PRINT_SPACES_LOOP
    ret

#ifndef __PRINT_PLAIN_TEXT__
; The first parameter byte of a control code 16-23.
.core.__PRINT_PARAM1:
    ld hl, .core.__PRINT_NORMAL
    ld (.core.__PRINT_STATE), hl
    ld c, a
    ld a, (.core.__PRINT_CODE)
    cp 22
    jr nc, .core.__PRINT_PARAM1_TWO
    sub 16
    ld b, a
    ld a, c
    jp z, .core.INK_TMP
    dec b
    jp z, .core.PAPER_TMP
    dec b
    jp z, .core.FLASH_TMP
    dec b
    jp z, .core.BRIGHT_TMP
    dec b
    jp z, .core.INVERSE_TMP
    jp .core.OVER_TMP
.core.__PRINT_PARAM1_TWO:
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
#endif


; PRINT AT y, x. In: y on the stack (as "push af" leaves it, removed), A = x.
; x above 31 or y above 23 stops the program with "B Integer out of range"
; (rows 22 and 23, the lower screen in Sinclair BASIC, are open to AT here).
; Destroys AF and HL. Cost: 71 T-states.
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
    jr nc, .core.__PRINT_AT_RANGE
    ld (.core.__PRINT_POS), hl
    ret
.core.__PRINT_AT_RANGE:
    ld a, 10
    jp .core.__ERROR

; PRINT TAB n. In: A = n. Destroys AF, BC, DE and HL.
.core.PRINT_TAB:
#ifdef __PRINT_PLAIN_TEXT__
    ; no control code can be waiting for its parameters.
    jp .core.__PRINT_TAB_DO
#else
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
#endif

; The "," separator of PRINT. Destroys AF, BC, DE and HL.
.core.PRINT_COMMA:
    ld a, 6
    jp .core.__PRINT_CHAR

; The end of a PRINT without ";" or ",". Destroys AF.
.core.PRINT_EOL:
    ld a, 13
    jp .core.__PRINT_CHAR

; Prints the string at HL (its length word, then the characters; 0 for none).
; Destroys AF, BC and HL. Cost: about 780 T-states per character.
.core.__PRINT_STRING:
    ld a, h
    or l
    ret z
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl
.core.__PRINT_STRING_LOOP:
    ld a, b
    or c
    ret z
    ld a, (hl)
    call .core.__PRINT_CHAR
    inc hl
    dec bc
    jr .core.__PRINT_STRING_LOOP

; H = the row: HL = column 0 of the next row, the screen scrolled up when that
; is below row 23. Keeps BC and DE.
.core.__PRINT_NEXT_LINE:
    ld l, 0
    inc h
    ld a, h
    cp 24
    ret c
    dec h
    push hl
    push de
    push bc
    call .core.__PRINT_SCROLL
    pop bc
    pop de
    pop hl
    ret

; Moves rows 1-23 of the screen (bitmap and attributes) up one row and clears
; row 23 with the permanent attribute. Destroys AF, BC, DE and HL.
.core.__PRINT_SCROLL:
    ld c, 0
.core.__PRINT_SCROLL_ROW:
    ld a, c
    call .core.__PRINT_ROW_ADDRESS
    ex de, hl
    ld a, c
    inc a
    call .core.__PRINT_ROW_ADDRESS
    ld b, 8
.core.__PRINT_SCROLL_LINE:
    push bc
    push hl
    push de
    ld bc, 32
    ldir
    pop de
    pop hl
    pop bc
    inc h
    inc d
    djnz .core.__PRINT_SCROLL_LINE
    inc c
    ld a, c
    cp 23
    jr c, .core.__PRINT_SCROLL_ROW
    ld a, 23
    call .core.__PRINT_ROW_ADDRESS
    ld b, 8
.core.__PRINT_SCROLL_CLEAR:
    push bc
    push hl
    ld d, h
    ld e, l
    inc de
    ld (hl), 0
    ld bc, 31
    ldir
    pop hl
    pop bc
    inc h
    djnz .core.__PRINT_SCROLL_CLEAR
    ld hl, $5820
    ld de, $5800
    ld bc, 736
    ldir
    ld a, (.core.ROM_ATTR_P)
    ld h, d
    ld l, e
    ld (hl), a
    inc de
    ld bc, 31
    ldir
    ret

; A = a row 0-23: HL = the address of its first bitmap byte. Destroys AF.
.core.__PRINT_ROW_ADDRESS:
    ld l, a
    and $18
    or $40
    ld h, a
    ld a, l
    rrca
    rrca
    rrca
    and $E0
    ld l, a
    ret

.core.__PRINT_POS:
    DEFW 0
.core.__PRINT_CODE:
    DEFB 0
.core.__PRINT_PARAM:
    DEFB 0
.core.__PRINT_GLYPH_BUF:
    DEFS 8
.core.__PRINT_SHAPE_BUF:    ; a glyph reshaped by BOLD or ITALIC
    DEFS 8
.core.__PRINT_LAST:         ; the last character printed (a space after CLS)
    DEFB ' '

#ifndef __PRINT_PLAIN_TEXT__
; The keywords of codes 165-255, the last character of each with bit 7 set.
.core.__PRINT_TOKENS:
    DEFB 82, 78, 196
    DEFB 73, 78, 75, 69, 89, 164
    DEFB 80, 201
    DEFB 70, 206
    DEFB 80, 79, 73, 78, 212
    DEFB 83, 67, 82, 69, 69, 78, 164
    DEFB 65, 84, 84, 210
    DEFB 65, 212
    DEFB 84, 65, 194
    DEFB 86, 65, 76, 164
    DEFB 67, 79, 68, 197
    DEFB 86, 65, 204
    DEFB 76, 69, 206
    DEFB 83, 73, 206
    DEFB 67, 79, 211
    DEFB 84, 65, 206
    DEFB 65, 83, 206
    DEFB 65, 67, 211
    DEFB 65, 84, 206
    DEFB 76, 206
    DEFB 69, 88, 208
    DEFB 73, 78, 212
    DEFB 83, 81, 210
    DEFB 83, 71, 206
    DEFB 65, 66, 211
    DEFB 80, 69, 69, 203
    DEFB 73, 206
    DEFB 85, 83, 210
    DEFB 83, 84, 82, 164
    DEFB 67, 72, 82, 164
    DEFB 78, 79, 212
    DEFB 66, 73, 206
    DEFB 79, 210
    DEFB 65, 78, 196
    DEFB 60, 189
    DEFB 62, 189
    DEFB 60, 190
    DEFB 76, 73, 78, 197
    DEFB 84, 72, 69, 206
    DEFB 84, 207
    DEFB 83, 84, 69, 208
    DEFB 68, 69, 70, 32, 70, 206
    DEFB 67, 65, 212
    DEFB 70, 79, 82, 77, 65, 212
    DEFB 77, 79, 86, 197
    DEFB 69, 82, 65, 83, 197
    DEFB 79, 80, 69, 78, 32, 163
    DEFB 67, 76, 79, 83, 69, 32, 163
    DEFB 77, 69, 82, 71, 197
    DEFB 86, 69, 82, 73, 70, 217
    DEFB 66, 69, 69, 208
    DEFB 67, 73, 82, 67, 76, 197
    DEFB 73, 78, 203
    DEFB 80, 65, 80, 69, 210
    DEFB 70, 76, 65, 83, 200
    DEFB 66, 82, 73, 71, 72, 212
    DEFB 73, 78, 86, 69, 82, 83, 197
    DEFB 79, 86, 69, 210
    DEFB 79, 85, 212
    DEFB 76, 80, 82, 73, 78, 212
    DEFB 76, 76, 73, 83, 212
    DEFB 83, 84, 79, 208
    DEFB 82, 69, 65, 196
    DEFB 68, 65, 84, 193
    DEFB 82, 69, 83, 84, 79, 82, 197
    DEFB 78, 69, 215
    DEFB 66, 79, 82, 68, 69, 210
    DEFB 67, 79, 78, 84, 73, 78, 85, 197
    DEFB 68, 73, 205
    DEFB 82, 69, 205
    DEFB 70, 79, 210
    DEFB 71, 79, 32, 84, 207
    DEFB 71, 79, 32, 83, 85, 194
    DEFB 73, 78, 80, 85, 212
    DEFB 76, 79, 65, 196
    DEFB 76, 73, 83, 212
    DEFB 76, 69, 212
    DEFB 80, 65, 85, 83, 197
    DEFB 78, 69, 88, 212
    DEFB 80, 79, 75, 197
    DEFB 80, 82, 73, 78, 212
    DEFB 80, 76, 79, 212
    DEFB 82, 85, 206
    DEFB 83, 65, 86, 197
    DEFB 82, 65, 78, 68, 79, 77, 73, 90, 197
    DEFB 73, 198
    DEFB 67, 76, 211
    DEFB 68, 82, 65, 215
    DEFB 67, 76, 69, 65, 210
    DEFB 82, 69, 84, 85, 82, 206
    DEFB 67, 79, 80, 217
#endif

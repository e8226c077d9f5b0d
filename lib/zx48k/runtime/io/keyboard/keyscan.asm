; Reads the keyboard as INKEY$ does in Sinclair BASIC (L mode): the one key held
; now besides the shifts, with CAPS SHIFT the capital or the control code of
; a digit (DELETE 12, EDIT 7, the arrows 8-11, ...), with SYMBOL SHIFT the red
; symbol or keyword of the key (P '"', T '>', Y AND, ...); both shifts alone
; give 14; ENTER 13 and SPACE 32 whatever the shifts.
; In: nothing. Out: A = the character, 0 when no key, only a shift, or more than
; one other key is held. Destroys AF, BC, DE and HL. Cost: about 800 T-states.
.core.__KEYSCAN:
    ld e, $FF               ; the key found (row * 5 + bit), none yet
    ld d, 0                 ; bit 0 CAPS SHIFT, bit 1 SYMBOL SHIFT
    ld bc, $FEFE
    ld h, 0                 ; the first key number of the row
.core.__KEYSCAN_ROW:
    in a, (c)
    cpl
    and $1F
    jr z, .core.__KEYSCAN_NEXT
    ld l, h
.core.__KEYSCAN_BIT:
    rra
    jr nc, .core.__KEYSCAN_UP
    push af
    ld a, l
    or a
    jr z, .core.__KEYSCAN_CAPS
    cp 36
    jr z, .core.__KEYSCAN_SYMBOL
    inc e
    jr nz, .core.__KEYSCAN_TWO
    ld e, l
    jr .core.__KEYSCAN_DONE_BIT
.core.__KEYSCAN_CAPS:
    set 0, d
    jr .core.__KEYSCAN_DONE_BIT
.core.__KEYSCAN_SYMBOL:
    set 1, d
    jr .core.__KEYSCAN_DONE_BIT
.core.__KEYSCAN_TWO:
    pop af
    xor a
    ret
.core.__KEYSCAN_DONE_BIT:
    pop af
.core.__KEYSCAN_UP:
    inc l
    or a
    jr nz, .core.__KEYSCAN_BIT
.core.__KEYSCAN_NEXT:
    ld a, h
    add a, 5
    ld h, a
    rlc b
    jr c, .core.__KEYSCAN_ROW
    ld a, e
    inc a
    jr nz, .core.__KEYSCAN_KEY
    ld a, d
    cp 3
    ld a, 14
    ret z
    xor a
    ret
.core.__KEYSCAN_KEY:
    ld hl, .core.__KEYSCAN_PLAIN
    bit 1, d
    jr z, .core.__KEYSCAN_NOT_SYMBOL
    ld hl, .core.__KEYSCAN_SYMBOLS
    jr .core.__KEYSCAN_LOOK
.core.__KEYSCAN_NOT_SYMBOL:
    bit 0, d
    jr z, .core.__KEYSCAN_LOOK
    ld hl, .core.__KEYSCAN_CAPITALS
.core.__KEYSCAN_LOOK:
    ld d, 0
    add hl, de
    ld a, (hl)
    ret

; By key number: half-rows $FEFE to $7FFE, bits 0 to 4 of each.
.core.__KEYSCAN_PLAIN:
    DEFB 0, 122, 120, 99, 118
    DEFB 97, 115, 100, 102, 103
    DEFB 113, 119, 101, 114, 116
    DEFB 49, 50, 51, 52, 53
    DEFB 48, 57, 56, 55, 54
    DEFB 112, 111, 105, 117, 121
    DEFB 13, 108, 107, 106, 104
    DEFB 32, 0, 109, 110, 98
.core.__KEYSCAN_CAPITALS:
    DEFB 0, 90, 88, 67, 86
    DEFB 65, 83, 68, 70, 71
    DEFB 81, 87, 69, 82, 84
    DEFB 7, 6, 4, 5, 8
    DEFB 12, 15, 9, 11, 10
    DEFB 80, 79, 73, 85, 89
    DEFB 13, 76, 75, 74, 72
    DEFB 32, 0, 77, 78, 66
.core.__KEYSCAN_SYMBOLS:
    DEFB 0, 58, 96, 63, 47
    DEFB 226, 195, 205, 204, 203
    DEFB 199, 201, 200, 60, 62
    DEFB 33, 64, 35, 36, 37
    DEFB 95, 41, 40, 39, 38
    DEFB 34, 59, 172, 197, 198
    DEFB 13, 61, 43, 45, 94
    DEFB 32, 0, 46, 44, 42

; READ and RESTORE over the program's DATA blocks.
;
; The blocks hold one item after another: a type code byte (1 string, 2 byte,
; 3 ubyte, 4 integer, 5 uinteger, 6 long, 7 ulong, 8 fixed, 9 float) and the
; value (a string's address; fixed as its low word then its high word), or the
; code plus 128 and the address of a routine that computes the value (results
; in the registers of its type); a code of 0 ends the data (__DATA__END).
;
; .core.__READ: the next item, converted to the type the READ target has.
;   In: A = the target's type code. Out: the value in the registers of that
;   type (A; HL; DE:HL; A, E, D, C, B; a string as a new heap copy in HL).
;   Numbers convert as the language's casts do (float to integer truncates
;   toward zero). Past the last item the program stops with "E Out of DATA";
;   a string read into a number, or a number into a string, with
;   "C Nonsense in BASIC". Destroys AF, BC, DE, HL; keeps IX.
; .core.__RESTORE: the next READ takes the item at HL (a block's label).
;   Destroys nothing.
#include once <error.asm>
#include once <loadstr.asm>
#include once <u32tofreg.asm>
#include once <ftou32reg.asm>
#include once <f16tofreg.asm>
#include once <ftof16reg.asm>

.core.__RESTORE:
    ld (.core.__DATA_PTR), hl
    ret

.core.__READ:
    ld (.core.__READ_TARGET), a
    ld hl, (.core.__DATA_PTR)
    ld a, (hl)
    or a
    jr z, .core.__READ_END
    inc hl
    bit 7, a
    jr z, .core.__READ_CONSTANT
    and $7F
    ld (.core.__READ_SOURCE), a
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    ld (.core.__DATA_PTR), hl
    ex de, hl
    call .core.__READ_CALL
    jr .core.__READ_CONVERT
.core.__READ_CALL:
    jp (hl)
.core.__READ_END:
    ld a, 13
    jp .core.__ERROR

; HL = the value, A = its code.
.core.__READ_CONSTANT:
    ld (.core.__READ_SOURCE), a
    cp 1
    jr z, .core.__READ_CONSTANT_STRING
    cp 4
    jr c, .core.__READ_CONSTANT_BYTE
    cp 6
    jr c, .core.__READ_CONSTANT_WORD
    cp 9
    jr c, .core.__READ_CONSTANT_LONG
    ld a, (hl)
    inc hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl
    ld (.core.__DATA_PTR), hl
    jr .core.__READ_CONVERT
.core.__READ_CONSTANT_BYTE:
    ld a, (hl)
    inc hl
    ld (.core.__DATA_PTR), hl
    jr .core.__READ_CONVERT
.core.__READ_CONSTANT_LONG:
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    ld (.core.__DATA_PTR), hl
    ld h, b
    ld l, c
    jr .core.__READ_CONVERT
.core.__READ_CONSTANT_STRING:
.core.__READ_CONSTANT_WORD:
    ld e, (hl)
    inc hl
    ld d, (hl)
    inc hl
    ld (.core.__DATA_PTR), hl
    ex de, hl
    cp 1
    jr nz, .core.__READ_CONVERT
    call .core.__LOADSTR

; The value in the registers of the source type: to the target's type.
.core.__READ_CONVERT:
    ld (.core.__READ_A), a
    ld a, (.core.__READ_SOURCE)
    cp 1
    jp z, .core.__READ_FROM_STRING
    ld a, (.core.__READ_TARGET)
    cp 1
    jp z, .core.__READ_NONSENSE
    ld a, (.core.__READ_SOURCE)
    cp 9
    jr z, .core.__READ_FROM_FLOAT
    cp 8
    jr z, .core.__READ_FROM_FIXED
    cp 6
    jr nc, .core.__READ_FROM_INTEGER
    cp 4
    jr nc, .core.__READ_FROM_WORD
    ld a, (.core.__READ_A)
    ld l, a
    ld h, 0
    ld a, (.core.__READ_SOURCE)
    cp 2
    jr nz, .core.__READ_FROM_WORD
    bit 7, l
    jr z, .core.__READ_FROM_WORD
    dec h
; HL = a 16-bit integer: widened to DE:HL (the even codes are the signed ones).
.core.__READ_FROM_WORD:
    ld de, 0
    ld a, (.core.__READ_SOURCE)
    and 1
    jr nz, .core.__READ_FROM_INTEGER
    bit 7, h
    jr z, .core.__READ_FROM_INTEGER
    dec de
; DE:HL = a 32-bit integer.
.core.__READ_FROM_INTEGER:
    ld a, (.core.__READ_TARGET)
    cp 8
    jr c, .core.__READ_TO_INTEGER
    jr z, .core.__READ_INTEGER_TO_FIXED
    ld a, (.core.__READ_SOURCE)
    and 1
    jp z, .core.__I32TOFREG
    jp .core.__U32TOFREG
.core.__READ_INTEGER_TO_FIXED:
    ex de, hl
    ld hl, 0
    ret
; DE:HL = an integer: the target takes A (= L), HL or DE:HL by its size.
.core.__READ_TO_INTEGER:
    ld a, l
    ret

; DE:HL = a fixed-point number.
.core.__READ_FROM_FIXED:
    ld a, (.core.__READ_TARGET)
    cp 8
    ret z
    jp nc, .core.__F16TOFREG
    bit 7, d
    jr z, .core.__READ_FIXED_INTEGER
    ld a, h
    or l
    jr z, .core.__READ_FIXED_INTEGER
    inc de                              ; toward zero
.core.__READ_FIXED_INTEGER:
    ex de, hl
    ld de, 0
    bit 7, h
    jr z, .core.__READ_TO_INTEGER
    dec de
    jr .core.__READ_TO_INTEGER

; A (kept in .core.__READ_A), E, D, C, B = a float.
.core.__READ_FROM_FLOAT:
    ld a, (.core.__READ_TARGET)
    cp 8
    ld a, (.core.__READ_A)
    jp z, .core.__FTOF16REG
    ret nc
    call .core.__FTOU32REG
    jr .core.__READ_TO_INTEGER

.core.__READ_FROM_STRING:
    ld a, (.core.__READ_TARGET)
    cp 1
    ret z
.core.__READ_NONSENSE:
    ld a, 11
    jp .core.__ERROR

.core.__DATA_PTR:
    DEFW .DATA.__DATA__0
.core.__READ_TARGET:
    DEFB 0
.core.__READ_SOURCE:
    DEFB 0
.core.__READ_A:
    DEFB 0

; .core.USR_STR: USR of a string, as Sinclair BASIC gives it: the address of
; the user-defined graphic named by the string's first character (a to u in
; either case, or the graphic's own code 144 to 164), counted from the system
; variable UDG. Any other character, or an empty string, stops the program
; with report "A Invalid argument".
; In: HL = the string, A = 1 when it is a temporary to free, 0 when not.
; Out: HL = the address. Destroys AF, BC, DE; keeps IX, IY and the alternate
; registers.
#include once <strfree.asm>
#include once <rom.asm>

.core.USR_STR:
    ld c, a
    ld b, 0FFh                    ; no character
    ld a, h
    or l
    jr z, .core.USR_STR_FREE
    push hl
    ld a, (hl)
    inc hl
    or (hl)
    jr z, .core.USR_STR_EMPTY
    inc hl
    ld b, (hl)
.core.USR_STR_EMPTY:
    pop hl
.core.USR_STR_FREE:
    ld a, c
    or a
    push bc
    call nz, .core.__STR_FREE
    pop bc
    ld a, b
    sub 144
    cp 21
    jr c, .core.USR_STR_INDEX     ; a graphic's own code
    ld a, b
    or 20h                        ; lower case
    sub 'a'
    cp 21
    jr nc, .core.USR_STR_INVALID
.core.USR_STR_INDEX:
    ld l, a
    ld h, 0
    add hl, hl
    add hl, hl
    add hl, hl
    ld de, (.core.ROM_UDG)
    add hl, de
    ret
.core.USR_STR_INVALID:
    rst 8
    defb 9                        ; "A Invalid argument"

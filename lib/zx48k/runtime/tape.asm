; What SAVE and LOAD share: the 17-byte tape headers and the file name.
;
; .core.__TAPE_NAME: copies the string at HL (its length word, then the
;   characters; 0 for none) into the 10 bytes at DE, cut to 10 characters and
;   padded with spaces, then frees the string (the caller's copy).
;   Out: A = the name's length (0: no name). Destroys BC, DE, HL.
#include once <strfree.asm>

.core.__TAPE_NAME:
    push hl
    push de
    ld b, 10
    ld a, ' '
.core.__TAPE_NAME_FILL:
    ld (de), a
    inc de
    djnz .core.__TAPE_NAME_FILL
    pop de
    xor a
    ld c, a
    ld b, a
    ld a, h
    or l
    jr z, .core.__TAPE_NAME_DONE
    ld c, (hl)
    inc hl
    ld b, (hl)
    inc hl
    ld a, b
    or a
    jr nz, .core.__TAPE_NAME_LONG
    ld a, c
    cp 11
    jr c, .core.__TAPE_NAME_COPY
.core.__TAPE_NAME_LONG:
    ld bc, 10
.core.__TAPE_NAME_COPY:
    ld a, c
    or a
    jr z, .core.__TAPE_NAME_DONE
    push bc
    ldir
    pop bc
.core.__TAPE_NAME_DONE:
    pop hl
    push bc
    call .core.__STR_FREE
    pop bc
    ld a, c
    ret

; A header as SAVE writes it and LOAD wants it: type 3 (CODE), name, length,
; start, 32768.
.core.__TAPE_HEADER:
    DEFB 3
    DEFS 16
; The header last read from tape.
.core.__TAPE_LOADED:
    DEFS 17
.core.__TAPE_RETURN:
    DEFW 0

; LOAD "name" CODE start, length and VERIFY (the DATA and SCREEN$ forms arrive
; as CODE with their own start and length), through the ROM's LD-BYTES as
; Sinclair BASIC does it: headers are read until one of type 3 (CODE) with the
; name comes (any name for ""), then its data block is loaded (or compared) at
; start, or where the header says when start is 0; length 0 takes the header's.
; A block longer than the length asked for, a bad block and a VERIFY that
; differs stop the program with "R Tape loading error"; BREAK with
; "D BREAK - CONT repeats".
; In: on the stack, pushed in this order (all removed): the name (a string,
; freed: the caller passes a copy), start, length, and the load flag (as "push
; af" leaves it: 1 LOAD, 0 VERIFY). Out: nothing. Destroys AF, BC, DE, HL and
; the alternate registers; keeps IX.
#include once <rom.asm>
#include once <tape.asm>
#include once <error.asm>

.core.LOAD_CODE:
    pop hl
    ld (.core.__TAPE_RETURN), hl
    pop af
    ld (.core.__LOAD_CODE_FLAG), a
    pop hl
    ld (.core.__TAPE_HEADER + 11), hl   ; length wanted (0: any)
    pop hl
    ld (.core.__TAPE_HEADER + 13), hl   ; start wanted (0: the header's)
    pop hl
    ld de, .core.__TAPE_HEADER + 1
    call .core.__TAPE_NAME
    ld (.core.__LOAD_CODE_NAMED), a
    push ix
.core.__LOAD_CODE_LOOK:
    ld ix, .core.__TAPE_LOADED
    ld de, 17
    xor a
    scf
    call .core.ROM_LD_BYTES
    jr nc, .core.__LOAD_CODE_LOOK
    ld a, (.core.__TAPE_LOADED)
    cp 3
    jr nz, .core.__LOAD_CODE_LOOK
    ld a, (.core.__LOAD_CODE_NAMED)
    or a
    jr z, .core.__LOAD_CODE_FOUND
    ld hl, .core.__TAPE_HEADER + 1
    ld de, .core.__TAPE_LOADED + 1
    ld b, 10
.core.__LOAD_CODE_NAME:
    ld a, (de)
    cp (hl)
    jr nz, .core.__LOAD_CODE_LOOK
    inc hl
    inc de
    djnz .core.__LOAD_CODE_NAME
.core.__LOAD_CODE_FOUND:
    ld de, (.core.__TAPE_LOADED + 11)   ; the block's length
    ld hl, (.core.__TAPE_HEADER + 11)
    ld a, h
    or l
    jr z, .core.__LOAD_CODE_LENGTH
    sbc hl, de
    jr c, .core.__LOAD_CODE_ERROR
.core.__LOAD_CODE_LENGTH:
    ld hl, (.core.__TAPE_HEADER + 13)
    ld a, h
    or l
    jr nz, .core.__LOAD_CODE_START
    ld hl, (.core.__TAPE_LOADED + 13)
.core.__LOAD_CODE_START:
    push hl
    pop ix
    ld a, (.core.__LOAD_CODE_FLAG)
    rra                                 ; carry: load, no carry: verify
    ld a, $FF
    call .core.ROM_LD_BYTES
    pop ix
    jr nc, .core.__LOAD_CODE_FAIL
    ld hl, (.core.__TAPE_RETURN)
    jp (hl)
.core.__LOAD_CODE_ERROR:
    pop ix
.core.__LOAD_CODE_FAIL:
    ld a, 26
    jp .core.__ERROR

.core.__LOAD_CODE_FLAG:
    DEFB 0
.core.__LOAD_CODE_NAMED:
    DEFB 0

; SAVE "name" CODE start, length (the DATA and SCREEN$ forms arrive as CODE with
; their own start and length): a header block and a data block through the
; ROM's SA-BYTES, as Sinclair BASIC writes them (header type 3, the name padded
; with spaces to 10 characters, the start as parameter 1, 32768 as parameter 2).
; In: on the stack, pushed in this order (all removed): the name (a string,
; freed afterwards: the caller passes a copy), start, length.
; Out: nothing. Destroys AF, BC, DE, HL and the alternate registers; keeps IX.
; BREAK during the save stops the program with "D BREAK - CONT repeats", an
; empty name with "F Invalid file name" (a longer one than 10 characters is cut).
#include once <rom.asm>
#include once <tape.asm>
#include once <error.asm>

.core.SAVE_CODE:
    pop hl
    ld (.core.__TAPE_RETURN), hl
    pop hl
    ld (.core.__TAPE_HEADER + 11), hl   ; length
    pop hl
    ld (.core.__TAPE_HEADER + 13), hl   ; start
    ld de, 32768
    ld (.core.__TAPE_HEADER + 15), de
    pop hl
    ld de, .core.__TAPE_HEADER + 1
    call .core.__TAPE_NAME
    or a
    jr z, .core.__SAVE_CODE_NONAME
    push ix
    ld ix, .core.__TAPE_HEADER
    ld de, 17
    xor a
    call .core.ROM_SA_BYTES
    ei                                  ; a second between the blocks, as the ROM leaves
    ld b, 50
.core.__SAVE_CODE_GAP:
    halt
    djnz .core.__SAVE_CODE_GAP
    ld ix, (.core.__TAPE_HEADER + 13)
    ld de, (.core.__TAPE_HEADER + 11)
    ld a, $FF
    call .core.ROM_SA_BYTES
    pop ix
    ld hl, (.core.__TAPE_RETURN)
    jp (hl)
.core.__SAVE_CODE_NONAME:
    ld a, 14
    jp .core.__ERROR

; .core.__FPTOTEXT: the text that Sinclair BASIC's PRINT shows for the float in
; A, E, D, C, B (at most 14 characters: "-", 8 digits, ".", "E", "-", 2
; digits), made by the ROM's own PRINT-FP with the current channel pointed at a
; channel of ours that collects the characters. Out: HL = the first character,
; B = the number of characters (in .core.__FPTOTEXT_BUF). The current channel
; is restored. Destroys A, C, DE, F and the alternate registers.
; About 8000-30000 T-states (the ROM's digit generation).
#include once <rom.asm>
.core.__FPTOTEXT:
    call .core.ROM_STK_STORE
    ld hl, .core.__FPTOTEXT_BUF
    ld (.core.__FPTOTEXT_PTR), hl
    ld hl, (.core.ROM_CURCHL)
    push hl
    ld hl, .core.__FPTOTEXT_CHANNEL
    ld (.core.ROM_CURCHL), hl
    call .core.ROM_PRINT_FP
    pop hl
    ld (.core.ROM_CURCHL), hl
    ld hl, (.core.__FPTOTEXT_PTR)
    ld de, .core.__FPTOTEXT_BUF
    or a
    sbc hl, de
    ld b, l
    ex de, hl
    ret

; The channel's output routine: the character in A goes to the buffer (any
; beyond its end are dropped).
.core.__FPTOTEXT_OUT:
    ld hl, (.core.__FPTOTEXT_PTR)
    ld de, .core.__FPTOTEXT_BUF + 16
    or a
    sbc hl, de
    ret nc
    add hl, de
    ld (hl), a
    inc hl
    ld (.core.__FPTOTEXT_PTR), hl
    ret

.core.__FPTOTEXT_CHANNEL:
    defw .core.__FPTOTEXT_OUT
    defw .core.__FPTOTEXT_OUT   ; input: never asked for
    defb 'F'
.core.__FPTOTEXT_PTR:
    defw .core.__FPTOTEXT_BUF
.core.__FPTOTEXT_BUF:
    defs 16

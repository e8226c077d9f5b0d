; Helpers for the routines that hand their work to the ROM's calculator.
;
; .core.__CALC_PUSH_INT16: puts HL (signed) on the calculator stack.
; .core.__ROM_GUARDED: jumps to the ROM routine at HL with BASIC's error
;   handling caught: a report that the routine raises (B for a point off the
;   screen) ends it there and comes back here instead of stopping the program;
;   ERR_NR is set back to "OK" and the calculator stack is left empty. Keeps IX.
; Both destroy AF, BC, DE, HL and the alternate registers (the calculator's).
#include once <rom.asm>

.core.__CALC_PUSH_INT16:
    bit 7, h
    jr z, .core.__CALC_PUSH_UINT16
    xor a
    sub l
    ld l, a
    sbc a, a
    sub h
    ld h, a
    call .core.__CALC_PUSH_UINT16
    rst $28
    DEFB $1B                ; negate
    DEFB $38                ; end-calc
    ret
.core.__CALC_PUSH_UINT16:
    ld b, h
    ld c, l
    jp .core.ROM_STACK_BC

.core.__ROM_GUARDED:
    push ix
    ld de, (.core.ROM_ERR_SP)
    push de
    ld de, .core.__ROM_GUARDED_END
    push de
    ld (.core.ROM_ERR_SP), sp
    call .core.__ROM_GUARDED_JP
    pop de
.core.__ROM_GUARDED_END:
    pop de
    ld (.core.ROM_ERR_SP), de
    ld (iy + 0), $FF
    pop ix
    ret
.core.__ROM_GUARDED_JP:
    jp (hl)

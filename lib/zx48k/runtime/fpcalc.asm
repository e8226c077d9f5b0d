; Shared steps of the float routines that let the ROM's calculator (RST 28h) do
; the work, so that their results are the ones Sinclair BASIC computes.
;
; .core.__FPCALC_TAKE2: called first thing by a binary routine whose left
; operand lies on the stack under the routine's return address and whose right
; operand is in A, E, D, C, B. Puts the right and then the left operand onto the
; calculator stack (the left one last, on top) and removes the left one from the
; Z80 stack. Destroys every register but IX and IY (the alternate set included).
; About 400 T-states.
;
; .core.__FPCALC_RESULT: takes the calculator's last value into A, E, D, C, B
; and returns. A value the calculator left in its small-integer form (exponent
; byte 0) is brought to the full floating form: the runtime never returns the
; small-integer form. Destroys HL and F.
#include once <rom.asm>
#include once <u32tofreg.asm>

.core.__FPCALC_TAKE2:
    call .core.ROM_STK_STORE
    pop hl
    exx
    pop hl
    pop af
    pop de
    pop bc
    push hl
    call .core.ROM_STK_STORE
    exx
    jp (hl)

.core.__FPCALC_RESULT:
    call .core.ROM_STK_FETCH
    or a
    ret nz
; The small-integer form: 0, the sign byte (0 or 0FFh), the value's low and
; high byte (two's complement), 0.
    ld l, d
    ld h, c
    ld d, e
    jp .core.__I32TOFREG

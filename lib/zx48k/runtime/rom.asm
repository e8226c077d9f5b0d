; Entry points of the 48K ROM that the runtime library calls. Each one is at the
; same address in the Sinclair ROM and in OpenSE BASIC (a test checks the bytes).
.core.ROM_BEEP EQU $03F8            ; BEEP: duration and pitch on the calculator stack; reports B out of range
.core.ROM_BEEPER EQU $03B5          ; BEEPER: DE = cycles, HL = period; disables and enables interrupts
.core.ROM_BREAK_KEY EQU $1F54       ; BREAK-KEY: carry clear when CAPS SHIFT and SPACE are held
.core.ROM_CIRCLE EQU $232D          ; CIRCLE after its operands: x, y, radius on the calculator stack
.core.ROM_DRAW_ARC EQU $2394        ; DRAW x, y, angle after its operands: x, y, angle on the calculator stack
.core.ROM_FP_TO_A EQU $2DD5         ; FP-TO-A: the calculator stack's top, rounded, in A; carry when above 255
.core.ROM_FP_TO_BC EQU $2DA2        ; FP-TO-BC: the calculator stack's top, rounded, in BC; carry when above 65535
.core.ROM_KEY_SCAN EQU $028E        ; KEY-SCAN: DE = the key and shift codes; NZ when too many keys are held
.core.ROM_LD_BYTES EQU $0556        ; LD-BYTES: A = flag, IX = start, DE = length, carry set to load, clear to verify
.core.ROM_SA_BYTES EQU $04C2        ; SA-BYTES: A = flag, IX = start, DE = length
.core.ROM_STACK_A EQU $2D28         ; STACK-A: puts A on the calculator stack
.core.ROM_STACK_BC EQU $2D2B        ; STACK-BC: puts BC on the calculator stack (and sets IY)
.core.ROM_STK_STORE EQU $2AB6       ; STK-STORE: puts the float in A, E, D, C, B on the calculator stack

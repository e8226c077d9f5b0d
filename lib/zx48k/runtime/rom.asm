; Addresses in the 48K ROM (and its system variables) that the runtime uses.
; Each is a documented entry point or system variable that the OpenSE ROM keeps
; at the same place as the Sinclair ROM; a test checks the bytes found there.
; One entry per line, sorted by name.
.core.ROM_BEEP EQU $03F8            ; BEEP: duration and pitch on the calculator stack; reports B out of range
.core.ROM_BEEPER EQU $03B5          ; BEEPER: DE = cycles, HL = period; disables and enables interrupts
.core.ROM_BREAK_KEY EQU $1F54       ; BREAK-KEY: carry clear when CAPS SHIFT and SPACE are held
.core.ROM_CIRCLE EQU $232D          ; CIRCLE after its operands: x, y, radius on the calculator stack
.core.ROM_CURCHL EQU $5C51          ; system variable: address of the current channel
.core.ROM_DRAW_ARC EQU $2394        ; DRAW x, y, angle after its operands: x, y, angle on the calculator stack
.core.ROM_FP_TO_A EQU $2DD5         ; FP-TO-A: the calculator stack's top, rounded, in A; carry when above 255
.core.ROM_FP_TO_BC EQU $2DA2        ; FP-TO-BC: the calculator stack's top, rounded, in BC; carry when above 65535
.core.ROM_FRAMES EQU $5C78          ; system variable: 50 Hz frame counter (3 bytes)
.core.ROM_KEY_SCAN EQU $028E        ; KEY-SCAN: DE = the key and shift codes; NZ when too many keys are held
.core.ROM_LD_BYTES EQU $0556        ; LD-BYTES: A = flag, IX = start, DE = length, carry set to load, clear to verify
.core.ROM_PRINT_FP EQU $2DE3        ; PRINT-FP: prints the last value of the calculator stack
.core.ROM_SA_BYTES EQU $04C2        ; SA-BYTES: A = flag, IX = start, DE = length
.core.ROM_SEED EQU $5C76            ; system variable: the seed of RND
.core.ROM_STACK_A EQU $2D28         ; STACK-A: puts A on the calculator stack
.core.ROM_STACK_BC EQU $2D2B        ; STACK-BC: puts BC on the calculator stack (and sets IY)
.core.ROM_STK_FETCH EQU $2BF1       ; STK-FETCH: takes the last value off the calculator stack into A, E, D, C, B
.core.ROM_STK_STORE EQU $2AB6       ; STK-STORE: puts A, E, D, C, B onto the calculator stack
.core.ROM_UDG EQU $5C7B             ; system variable: address of the first user-defined graphic

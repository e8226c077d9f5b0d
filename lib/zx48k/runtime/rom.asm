; Addresses in the 48K ROM (and its system variables) that the runtime uses.
; Each is a documented entry point or system variable that the OpenSE ROM keeps
; at the same place as the Sinclair ROM; a test checks the bytes found there.
; One entry per line, sorted by name.
.core.ROM_ATTR_P EQU $5C8D          ; system variable: permanent attribute (MASK_P follows)
.core.ROM_ATTR_T EQU $5C8F          ; system variable: temporary attribute (MASK_T follows)
.core.ROM_BEEP EQU $03F8            ; BEEP: duration and pitch on the calculator stack; reports B out of range
.core.ROM_BEEPER EQU $03B5          ; BEEPER: DE = cycles, HL = period; disables and enables interrupts
.core.ROM_BORDCR EQU $5C48          ; system variable: border colour times 8, the lower screen's attribute
.core.ROM_BREAK_KEY EQU $1F54       ; BREAK-KEY: carry clear when CAPS SHIFT and SPACE are held
.core.ROM_CHARS EQU $5C36           ; system variable: character set address minus 256
.core.ROM_CIRCLE EQU $232D          ; CIRCLE after its operands: x, y, radius on the calculator stack
.core.ROM_COORDS EQU $5C7D          ; system variable: x, y of the last point plotted
.core.ROM_CURCHL EQU $5C51          ; system variable: address of the current channel
.core.ROM_DRAW_ARC EQU $2394        ; DRAW x, y, angle after its operands: x, y, angle on the calculator stack
.core.ROM_ERR_SP EQU $5C3D          ; system variable: the stack slot that holds the error handler's address
.core.ROM_FRAMES EQU $5C78          ; system variable: 50 Hz frame counter (3 bytes)
.core.ROM_LD_BYTES EQU $0556        ; LD-BYTES: A = flag, IX = start, DE = length, carry set to load, clear to verify
.core.ROM_MASK_P EQU $5C8E          ; system variable: permanent attribute mask: 1 keeps the screen's bit
.core.ROM_MASK_T EQU $5C90          ; system variable: temporary attribute mask
.core.ROM_PRINT_FP EQU $2DE3        ; PRINT-FP: prints the last value of the calculator stack
.core.ROM_P_FLAG EQU $5C91          ; system variable: bit 0/1 OVER, 2/3 INVERSE, 4/5 INK 9, 6/7 PAPER 9 (temporary/permanent)
.core.ROM_SA_BYTES EQU $04C2        ; SA-BYTES: A = flag, IX = start, DE = length
.core.ROM_SEED EQU $5C76            ; system variable: the seed of RND
.core.ROM_STACK_A EQU $2D28         ; STACK-A: puts A on the calculator stack
.core.ROM_STACK_BC EQU $2D2B        ; STACK-BC: puts BC on the calculator stack (and sets IY)
.core.ROM_STK_FETCH EQU $2BF1       ; STK-FETCH: takes the last value off the calculator stack into A, E, D, C, B
.core.ROM_STK_STORE EQU $2AB6       ; STK-STORE: puts A, E, D, C, B onto the calculator stack
.core.ROM_UDG EQU $5C7B             ; system variable: address of the first user-defined graphic

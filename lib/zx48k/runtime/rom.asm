; Addresses in the 48K ROM (and its system variables) that the runtime uses.
; Each is a documented entry point that the OpenSE ROM keeps at the same place;
; a test checks the bytes found there. One entry per line, sorted by name.
.core.ROM_CURCHL EQU 5C51h      ; system variable: address of the current channel
.core.ROM_FRAMES EQU 5C78h      ; system variable: 50 Hz frame counter (3 bytes)
.core.ROM_PRINT_FP EQU 2DE3h    ; PRINT-FP: prints the last value of the calculator stack
.core.ROM_SEED EQU 5C76h        ; system variable: the seed of RND
.core.ROM_STK_FETCH EQU 2BF1h   ; STK-FETCH: takes the last value off the calculator stack into A, E, D, C, B
.core.ROM_STK_STORE EQU 2AB6h   ; STK-STORE: puts A, E, D, C, B onto the calculator stack

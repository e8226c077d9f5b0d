; ERROR n and STOP: leave the program with one of the Spectrum's reports.
; In: A = the report code minus 1 (0 "1 NEXT without FOR" ... 8 "9 STOP statement",
; 10 "B Integer out of range", 27 "R Tape loading error"), as RST 8 takes it.
; Never returns: the ROM's error handler takes the stack back to BASIC (ERR_SP),
; shows the report on the lower screen and waits for a key, so the machine stays
; usable. Other runtime routines jump here to report their errors. IY must hold
; the system variables' address ($5C3A), as every runtime routine keeps it.
.core.__ERROR:
.core.__STOP:
    ld (.core.__ERROR_CODE), a
    ei
    rst 8
.core.__ERROR_CODE:
    DEFB 0

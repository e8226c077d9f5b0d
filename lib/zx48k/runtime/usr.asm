; USR n: calls the machine code at n as Sinclair BASIC's USR does: BC = n on
; entry, the value of the function is what the code leaves in BC when it
; returns. IY holds the system variables' address for the code, as it may
; expect; IX is kept for the caller.
; In: HL = n. Out: HL = the code's BC. Destroys everything else the code does.
.core.USR:
    push ix
    ld b, h
    ld c, l
    ld de, .core.__USR_BACK
    push de
    jp (hl)
.core.__USR_BACK:
    ld h, b
    ld l, c
    pop ix
    ld iy, $5C3A
    ret

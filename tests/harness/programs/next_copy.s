; Copies the first 12 KiB of the ROM to $C000 (below the stack BASIC left) with
; LDIRX, with interrupts on, skipping every byte $C3; then returns.
start:
    ld hl,0x0000
    ld de,0xc000
    ld bc,0x3000
    ld a,0xc3
    ldirx
    ret

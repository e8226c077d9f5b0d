; Prints HELLO, then loops for ever with interrupts on.
start:
    ld a,2
    call 0x1601
    ld hl,message
next:
    ld a,(hl)
    or a
    jr z,spin
    rst 0x10
    inc hl
    jr next
spin:
    jr spin
message:
    .ascii "HELLO"
    .byte 0

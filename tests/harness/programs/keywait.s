; Waits (interrupts off) until the A key is down, then prints the key from row
; $FDFE as "A" and returns.
start:
    di
    ld a,2
    call 0x1601
wait:
    ld bc,0xfdfe
    in a,(c)
    bit 0,a
    jr nz,wait
    ld a,'A'
    rst 0x10
    ei
    ret

' -S moves the program, here to $C350 (on the Next into bank 24, paged in at
' $C000 by the NEX loader); --set:tap:sp and --set:tzx:sp load SP in the
' frame; --set:nex:sp is the NEX header's SP (the Next frame pushes IY, and the
' harness's return address sits below the header's SP).
' options@tap -S 50000 --set:tap:sp 0x7000
' options@tzx -S 50000 --set:tzx:sp 0x7000
' options@nex -S 50000 --set:nex:sp 0xFF00
' expect byte 40000 7
' expect byte 50000 243
' expect@zx48k word 40010 28672
' expect@zx128k word 40010 28672
' expect@zxnext word 40010 65276
ASM
 ld (40010), sp
END ASM
POKE 40000, 7

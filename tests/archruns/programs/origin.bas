' Without --set:nex:sp the NEX header's SP is the origin when it lies below
' $C000 (the Next frame pushes IY, and the harness's return address sits below
' the header's SP).
' options@tap -S 45000
' options@tzx -S 45000
' options@nex -S 45000
' expect byte 40000 9
' expect byte 45000 243
' expect@zxnext word 40010 44996
ASM
 ld (40010), sp
END ASM
POKE 40000, 9

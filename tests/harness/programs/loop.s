; A loop of known length with interrupts off: 4 + 7 + 99*13 + 8 + 4 + 10 = 1320 T-states.
start:
    di                  ; 4
    ld b,100            ; 7
again:
    djnz again          ; 13 while looping, 8 at the end
    ei                  ; 4
    ret                 ; 10

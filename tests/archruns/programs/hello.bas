' The same screen on the three machines as the ROM shows for the Sinclair text.
' sinclair 10 CLS
' sinclair 20 PRINT "HELLO FROM ALL"
' sinclair 30 FOR i=1 TO 3: PRINT "LINE": NEXT i
' sinclair 40 PRINT AT 10,5;"AT TEN FIVE"
' expect byte 40000 4
CLS
PRINT "HELLO FROM ALL"
DIM i AS UBYTE
FOR i = 1 TO 3
  PRINT "LINE"
NEXT i
PRINT AT 10, 5; "AT TEN FIVE"
POKE 40000, i

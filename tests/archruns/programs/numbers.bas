' Numbers printed beside text, on the three machines as the ROM shows them.
' sinclair 10 CLS
' sinclair 20 FOR i=1 TO 5: PRINT i;" SQUARED IS ";i*i: NEXT i
' sinclair 30 PRINT "SUM ";15;" AND ";1000*30
' expect word 40000 15
' expect word 40002 30000
CLS
DIM i AS UBYTE
DIM s AS UINTEGER
DIM w AS UINTEGER
FOR i = 1 TO 5
  PRINT i; " SQUARED IS "; i * i
  s = s + i
NEXT i
w = 1000
w = w * 30
PRINT "SUM "; s; " AND "; w
POKE UINTEGER 40000, s
POKE UINTEGER 40002, w

REM REDIM PRESERVE of a string array that shrinks must free the strings it drops:
REM 300 rounds of growing, filling and shrinking would otherwise fill the heap.
REM e2e: frames=3000
DIM words(1) AS STRING
DIM round, i AS UINTEGER
FOR round = 1 TO 300
  REDIM PRESERVE words(9)
  FOR i = 2 TO 9
    words(i) = "ELEMENT NUMBER " + CHR$(48 + i) + CHR$(65 + round MOD 26)
  NEXT i
  REDIM PRESERVE words(1)
NEXT round
words(0) = "KEPT"
words(1) = words(0) + "!"
PRINT words(0); " "; words(1)
REDIM PRESERVE words(2)
PRINT "["; words(2); "]"

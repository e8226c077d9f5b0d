REM 100,000 concatenations, each freeing the string it replaces: the heap must
REM never fill up. The text keeps its last 26 letters.
REM e2e: frames=20000 O=2
DIM a AS STRING
DIM outer, inner AS UINTEGER
DIM c AS UBYTE
a = ""
c = 0
FOR outer = 1 TO 100
  FOR inner = 1 TO 1000
    a = a + CHR$(65 + c)
    c = c + 1
    IF c = 26 THEN c = 0
    IF LEN a > 26 THEN a = a(1 TO )
    IF inner = outer + 5000 THEN a = ""
  NEXT inner
NEXT outer
PRINT a

' REM e2e: arch=zx48k,zx128k,zxnext O=0,1,2,3,4
' VAL of a text in a variable against VAL of the same constant text: the
' same value, also for what Sinclair BASIC does not write ("**") and for what
' reads as no number (0).
DIM e AS STRING
DIM t(1 TO 8) AS STRING
t(1) = "2 ** 3 ** 2"
t(2) = "2^-1*4"
t(3) = "1/0"
t(4) = "2*3x"
t(5) = "(1"
t(6) = "1.2.3"
t(7) = "  -  4  "
t(8) = "1e"
DIM i AS UBYTE
FOR i = 1 TO 8
  e = t(i)
  PRINT VAL(e); " ";
NEXT i
PRINT
PRINT VAL("2 ** 3 ** 2"); " "; VAL("2^-1*4"); " "; VAL("1/0"); " "; VAL("2*3x"); " "; VAL("(1"); " "; VAL("1.2.3"); " "; VAL("  -  4  "); " "; VAL("1e")

REM e2e: flags=--cow-strings,--debug-memory frames=3000
' With copy-on-write strings, printing a temporary string releases it: 3000
' of them would not fit in the heap otherwise, and --debug-memory stops a
' program that runs out with "4 Out of memory".
DIM s AS STRING
DIM i AS UINTEGER
s = "AB"
FOR i = 1 TO 3000
  PRINT AT 0, 0; s + "CD"; i
NEXT i
PRINT "DONE"

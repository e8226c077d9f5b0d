' A FOR loop whose body never reads the loop variable: at -O2 and above its
' start and step stores were dropped as never-read assignments, so the loop
' ran away (and left a value on the stack).
DIM i AS UBYTE
DIM w AS INTEGER
DIM n AS UINTEGER
FOR i = 1 TO 10
  n = n + 3
NEXT i
FOR w = -5 TO 5 STEP 2
  n = n * 2
NEXT w
PRINT n

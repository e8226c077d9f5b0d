' expect word 40000 0
' expect word 40002 6
' expect word 40004 21
' expect word 40006 45
' expect word 40008 78
' expect word 40010 120
' expect word 40012 171
' expect word 40014 231
FUNCTION tri(n AS UBYTE) AS UINTEGER
  DIM r AS UINTEGER
  DIM k AS UBYTE
  r = 0
  FOR k = 1 TO n
    r = r + k
  NEXT k
  RETURN r
END FUNCTION
SUB store(addr AS UINTEGER, v AS UINTEGER)
  POKE UINTEGER addr, v
END SUB
DIM j AS UBYTE
FOR j = 0 TO 7
  store(40000 + 2 * j, tri(j * 3))
NEXT j

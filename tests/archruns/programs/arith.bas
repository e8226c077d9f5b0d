' expect byte 40000 140
' expect word 40001 21470
' expect word 40003 2310
DIM i AS UBYTE
DIM b AS UBYTE
DIM s AS UINTEGER
DIM w AS UINTEGER
FOR i = 1 TO 20
  b = i * 7
  s = s + b + 1000
  w = w + i * 11
NEXT i
POKE 40000, b
POKE UINTEGER 40001, s
POKE UINTEGER 40003, w

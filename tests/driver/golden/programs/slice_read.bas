' A string read only through slices keeps its assignments, global and local.
DIM s AS STRING
s = "HELLO"
PRINT s(1 TO 3); s(2 TO); s(TO 2); LEN(s(1 TO 2))
SUB local
  DIM t AS STRING
  t = "WORLD"
  PRINT t(2 TO 3)
END SUB
local

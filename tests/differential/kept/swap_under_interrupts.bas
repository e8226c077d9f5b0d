' 32-bit divisions and remainders in a loop: their operand swap once left a
' word below the stack pointer, where an interrupt could overwrite it.
DIM s AS LONG = 1398279138
DIM t AS LONG
DIM i AS UINTEGER
FOR i = 1 TO 400
  t = t + (s MOD 8) + (s / 3)
  s = s - 12345
NEXT i
PRINT t
PRINT s

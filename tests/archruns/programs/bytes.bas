' expect byte 40000 228
' expect byte 40001 35
' expect byte 40002 0
' expect word 40003 45150
DIM x AS UBYTE
DIM y AS UBYTE
DIM p AS UBYTE
DIM q AS UINTEGER
x = 12
y = 19
p = x * y
POKE 40000, p
POKE 40001, (x * 3) - 1
POKE 40002, x * 0
q = 150
q = q * 301
POKE UINTEGER 40003, q

REM e2e: peek=30000:232,30001:3,30002:64,30003:66,30004:15,30005:0,30006:1,30007:195
' WHILE, DO ... LOOP UNTIL and typed variables wider than a byte.
DIM total AS UINTEGER = 0
DIM k AS UBYTE = 0
WHILE k < 100
    k = k + 10
    total = total + 100
WEND
' 1000 = 03E8h
POKE 30000, total MOD 256
POKE 30001, total / 256
DIM big AS ULONG = 1
DO
    big = big * 4
LOOP UNTIL big > 100000
' 4^9 = 262144 = 040000h, low word 0, high word 4
POKE 30002, (big / 4096) MOD 256
DIM s AS INTEGER = -200
s = s + 266
POKE 30003, s
DIM n AS BYTE = -5
n = n * -3
POKE 30004, n
IF n > 20 THEN POKE 30005, 1
IF n < 20 THEN POKE 30006, 1
DIM w AS UINTEGER = 50000
POKE 30007, w / 256

' REM e2e: arch=zx48k,zx128k
' Integers of every width printed, mixed with floats, floats cut to integers,
' RND after RANDOMIZE, STR$ and VAL. The expected screen is what Sinclair BASIC
' shows for the same PRINTs with these values in its variables (a float cut
' to an integer written as INT there).
DIM i AS INTEGER = -12345
DIM u AS UINTEGER = 65535
DIM l AS LONG = -99999999
DIM n AS ULONG = 12345678
DIM y AS BYTE = -128
DIM z AS UBYTE = 200
DIM f AS FLOAT = 2.75
DIM k AS INTEGER
DIM r AS FLOAT
PRINT i;" ";u;" ";l
PRINT n;" ";y;" ";z
PRINT i*f;" ";u/f;" ";l+f
PRINT y*f;" ";z+f;" ";n*f
k = f*10
PRINT k;" ";k*k
RANDOMIZE 42
r = RND
PRINT r;" ";RND;" ";RND
PRINT STR$(f)+"!";" ";VAL("1.5E3")+1;" ";LEN STR$(f*1000)

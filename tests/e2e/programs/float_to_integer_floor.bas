' REM e2e: arch=zx48k,zx128k,zxnext O=0,1,2,3,4
' A float or fixed value stored into an integer of every width takes the
' floor of the value, as a folded constant does.
DIM f AS FLOAT = -2.5
DIM q AS FIXED = -2.5
DIM b AS BYTE
DIM i AS INTEGER
DIM l AS LONG
DIM ub AS UBYTE
DIM ui AS UINTEGER
DIM ul AS ULONG
b = f: i = f: l = f
PRINT b; " "; i; " "; l
b = q: i = q: l = q
PRINT b; " "; i; " "; l
f = -0.5: q = -0.5
ub = f: ui = f: ul = f
PRINT ub; " "; ui; " "; ul
ub = q: ui = q: ul = q
PRINT ub; " "; ui; " "; ul
f = -7.75: q = -7.75
i = f: l = q
PRINT i; " "; l; " "; CAST(INTEGER, -7.75); " "; CAST(LONG, -7.75)
f = 7.75: q = 7.75
b = f: ul = q
PRINT b; " "; ul
f = -40000.25
l = f
PRINT l; " "; INT(f); " "; INT(-40000.25)
q = -3
i = q: b = q
PRINT i; " "; b

' REM e2e: arch=zx48k,zx128k
' Float arithmetic, functions and conversions at run time. The expected screen
' is what Sinclair BASIC shows for the same statements with a, b and c as its
' (float) variables: 10 LET a=1.5: LET b=0.25: LET c=7, then these PRINTs.
DIM a AS FLOAT = 1.5
DIM b AS FLOAT = 0.25
DIM c AS FLOAT = 7
PRINT a+b;" ";a-b;" ";a*b;" ";a/b
PRINT c/a;" ";b-c;" ";c*c*c*c*c*c*c*c*c*c
PRINT SIN a;" ";COS a
PRINT TAN b;" ";ATN c
PRINT SQR c;" ";LN c
PRINT EXP a;" ";ASN b;" ";ACS b
PRINT a^c;" ";c^b;" ";1/c
PRINT b/c/c/c;" ";c*1E20;" ";-b/c
PRINT INT a;" ";INT c;" ";ABS -c;" ";SGN -b
PRINT c>a;" ";a=b;" ";b<a

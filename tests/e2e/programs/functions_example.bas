REM e2e: arch=zx48k,zx128k,zxnext frames=2000
' SUBs and FUNCTIONs with typed parameters and results.
FUNCTION square(n AS INTEGER) AS INTEGER
    RETURN n * n
END FUNCTION

FUNCTION factorial(n AS UBYTE) AS ULONG
    DIM result AS ULONG = 1
    DIM i AS UBYTE
    FOR i = 2 TO n
        result = result * i
    NEXT i
    RETURN result
END FUNCTION

SUB banner(title AS STRING)
    PRINT "== "; title; " =="
END SUB

banner("SQUARES")
DIM k AS INTEGER
FOR k = 1 TO 5
    PRINT k; " squared is "; square(k)
NEXT k
banner("FACTORIALS")
FOR k = 1 TO 10
    PRINT k; "! = "; factorial(k)
NEXT k

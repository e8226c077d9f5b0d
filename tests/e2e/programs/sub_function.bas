REM e2e: arch=zx48k,zx128k,zxnext peek=30000:120,30001:9,30002:42,30003:1,30004:144
' SUB and FUNCTION with parameters, results, locals and recursion.
FUNCTION factorial(n AS UBYTE) AS UINTEGER
    IF n <= 1 THEN RETURN 1
    RETURN n * factorial(n - 1)
END FUNCTION

FUNCTION twice(x AS INTEGER) AS INTEGER
    DIM r AS INTEGER
    r = x + x
    RETURN r
END FUNCTION

SUB store(address AS UINTEGER, value AS UBYTE)
    POKE address, value
END SUB

SUB fibonacci(count AS UBYTE)
    DIM a AS UINTEGER = 0
    DIM b AS UINTEGER = 1
    DIM t AS UINTEGER
    WHILE count > 0
        t = a + b
        a = b
        b = t
        count = count - 1
    WEND
    POKE 30004, a
END SUB

POKE 30000, factorial(5)
store(30001, 9)
POKE 30002, twice(21)
IF twice(-3) = -6 THEN POKE 30003, 1
fibonacci(12)

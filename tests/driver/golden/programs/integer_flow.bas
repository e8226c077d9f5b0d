' Integer arithmetic, a loop, a decision and a SUB with a parameter.
DIM total AS UINTEGER = 0
DIM k AS UBYTE
SUB mark(value AS UBYTE)
    POKE 30000, value
END SUB
FOR k = 1 TO 10
    total = total + k * 3
NEXT k
IF total > 100 THEN
    mark(1)
ELSE
    mark(2)
END IF
END total

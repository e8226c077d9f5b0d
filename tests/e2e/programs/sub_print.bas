' SUBs and FUNCTIONs that print and build strings.
SUB banner(title AS STRING)
    PRINT "== "; title; " =="
END SUB

FUNCTION repeat(s AS STRING, times AS UBYTE) AS STRING
    DIM acc AS STRING = ""
    WHILE times > 0
        acc = acc + s
        times = times - 1
    WEND
    RETURN acc
END FUNCTION

FUNCTION bigger(a AS INTEGER, b AS INTEGER) AS INTEGER
    IF a > b THEN RETURN a
    RETURN b
END FUNCTION

banner("START")
PRINT repeat("AB", 3)
PRINT repeat("-", 10)
IF bigger(-5, 3) = 3 THEN PRINT "THREE IS BIGGER"
IF bigger(300, 299) = 300 THEN PRINT "300 IS BIGGER"
banner("END")

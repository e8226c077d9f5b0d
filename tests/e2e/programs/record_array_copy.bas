REM e2e: arch=zx48k,zx128k,zxnext
REM A whole-array copy of records with strings copies each record as a record
REM assignment does: the two arrays never share a string afterwards.
TYPE Tag
  k AS STRING
END TYPE
TYPE Entry
  n AS UBYTE
  name AS STRING
  inner AS Tag
END TYPE
DIM ra(1) AS Tag
DIM rb(1) AS Tag
ra(0).k = "FIRST": ra(1).k = "SECOND"
rb = ra
ra(0).k = "X": ra(1).k = "Y"
PRINT "["; rb(0).k; "]["; rb(1).k; "]"
rb(1).k = "Z"
PRINT "["; ra(0).k; "]["; ra(1).k; "]["; rb(1).k; "]"
REM Nested records, through an array parameter on either side, onto itself.
DIM ea(2) AS Entry
DIM eb(2) AS Entry
DIM i AS UBYTE
FOR i = 0 TO 2
  ea(i).n = 10 + i
  ea(i).name = "E" + CHR$(65 + i)
  ea(i).inner.k = "I" + CHR$(65 + i)
NEXT i
SUB takeFrom(src() AS Entry)
  eb = src
END SUB
SUB giveTo(dst() AS Entry)
  dst = ea
END SUB
takeFrom(ea)
ea(1).name = "GONE": ea(2).inner.k = "GONE"
PRINT eb(1).n; eb(1).name; eb(2).inner.k
giveTo(eb)
PRINT eb(1).name; eb(2).inner.k
ea = ea
PRINT ea(0).name; ea(0).inner.k
REM Copied again and again, the old strings go: the heap never fills up.
FOR i = 1 TO 250
  rb = ra
  eb = ea
NEXT i
PRINT rb(0).k; rb(1).k; eb(0).inner.k; eb(2).name
REM The source of a copy is read by it, so what is stored in it counts.
DIM sa(2) AS STRING
DIM sb(2) AS STRING
DIM na(2) AS UINTEGER
DIM nb(2) AS UINTEGER
sa(2) = "S2": na(2) = 1234
sb = sa
nb = na
PRINT sb(2); " "; nb(2)
PRINT "END"

REM Records in arrays and in variables, shared and unshared; a SUB with a
REM local string, string array and record, called 400 times.
TYPE Person
  age AS UBYTE
  name AS STRING
  tag AS STRING
END TYPE
DIM people(1 TO 3) AS Person
DIM i AS UBYTE
people(1).name = "ADA"
people(2).name = "BEA"
people(3).name = "CAL"
FOR i = 1 TO 3
  people(i).age = 20 + i
  people(i).tag = people(i).name + "-" + CHR$(48 + i)
NEXT i
FOR i = 1 TO 3
  PRINT people(i).tag; " "; CHR$(people(i).age + 44)
NEXT i
DIM p AS Person
p.name = "DEE"
p.tag = p.name + "!"
PRINT p.name; p.tag
DIM q AS Person
q = p
q.name = "EVE"
PRINT p.name; " "; q.name; " "; q.tag
SUB Fill(n AS UBYTE, show AS UBYTE)
  DIM s AS STRING
  DIM parts(2) AS STRING
  DIM r AS Person
  DIM k AS UBYTE
  FOR k = 0 TO 2
    parts(k) = CHR$(65 + n + k)
  NEXT k
  r.name = parts(0) + parts(1) + parts(2)
  s = r.name + "."
  IF show THEN PRINT s;
END SUB
DIM j AS UINTEGER
FOR j = 1 TO 400
  Fill(j MOD 20, j > 360)
NEXT j

' A record copied into a variable that nothing reads afterwards: the variable
' keeps its storage at every optimization level (at -O2 the copy named a
' label that was never defined).
TYPE Person
  age AS UBYTE
  name AS STRING
END TYPE
DIM p AS Person
p.name = "DEE"
PRINT p.name
DIM q AS Person
q = p

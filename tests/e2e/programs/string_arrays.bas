DIM names(1 TO 3) AS STRING
DIM i AS UBYTE
names(1) = "ANN"
names(2) = "BOB"
names(3) = "CY"
FOR i = 1 TO 3
  names(i) = names(i) + "!"
NEXT i
PRINT names(1); names(2); names(3)
DIM grid(1 TO 2, 0 TO 2) AS STRING
grid(2, 1) = "MID"
grid(1, 2) = names(2)
PRINT grid(1, 2); grid(2, 1)
DIM dyn(2) AS STRING
dyn(0) = "X"
dyn(1) = "Y"
dyn(2) = "Z"
REDIM PRESERVE dyn(4)
dyn(4) = "W"
PRINT dyn(0); dyn(1); dyn(2); "["; dyn(3); "]"; dyn(4)
REDIM PRESERVE dyn(1)
PRINT dyn(0); dyn(1)
REDIM dyn(2)
PRINT "["; dyn(0); "]"
ERASE dyn
PRINT "DONE"

' The address of a label (@) that stands in a branch the compiler removes as
' dead: the branch went, and the address named an undefined label.
DIM a AS UINTEGER
IF 0 THEN
L1:
  PRINT 1
END IF
a = @L1
POKE 30000, a

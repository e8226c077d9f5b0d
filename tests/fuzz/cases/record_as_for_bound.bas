' A whole record as a FOR bound or a condition is an error at its line (it
' was an abort).
TYPE T
END TYPE
DIM r AS T
FOR v = 1 TO r
NEXT
IF r THEN PRINT 1
WHILE r
WEND

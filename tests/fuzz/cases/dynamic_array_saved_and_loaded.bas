' SAVE, LOAD and VERIFY of a dynamic array's DATA start where the array's
' elements live on the heap (they named a label only static arrays have).
DIM DYNAMIC a(5) AS LONG
a(1) = 7
SAVE "x" DATA a()
LOAD "x" DATA a()
VERIFY "x" DATA a()
PRINT a(1)

' A substring assignment to a string variable that nothing reads afterwards:
' the variable keeps its storage at every optimization level.
10 LET dc$(3)="*"
DIM g AS STRING = "hello"
g(0 TO 1) = "HE"

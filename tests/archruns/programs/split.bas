' Two MODULEs, one calling the other, each with its banked build in banks of
' its own: far calls both ways and a module global read from the main program.
' The zx48k build compiles the modules in line.
' options@zx128k --split-modules
' options@zxnext --split-modules
' expect word 40000 3702
' expect word 40002 35
' expect word 40004 1244
' map@zx128k 00 ._calc.triple
' map@zx128k 01 ._geo.area
' map@zxnext 00 ._calc.triple
' map@zxnext 02 ._geo.area
USE calc
USE geo
POKE UINTEGER 40000, calc.triple(1234)
POKE UINTEGER 40002, geo.area(10, 5)
POKE UINTEGER 40004, calc.total

' The program of split.bas with --bank-layout pinning the module geo to bank 3
' (zx128k) or to the page pair 24/25 (zxnext).
' options@zx128k --split-modules --bank-layout {programs}/_modules/zx128k_layout.json
' options@zxnext --split-modules --bank-layout {programs}/_modules/zxnext_layout.json
' expect word 40000 3702
' expect word 40002 35
' expect word 40004 1244
' map@zx128k 00 ._calc.triple
' map@zx128k 03 ._geo.area
' map@zxnext 00 ._calc.triple
' map@zxnext 18 ._geo.area
USE calc
USE geo
POKE UINTEGER 40000, calc.triple(1234)
POKE UINTEGER 40002, geo.area(10, 5)
POKE UINTEGER 40004, calc.total

' Constants combined at -O2 and above wrap in the operation's own width: an
' 8-bit product or sum whose combined constant does not fit in 8 bits, and a
' 16-bit difference whose constant leaves the signed range, keep their width.
DIM ub0 AS UBYTE = 164
DIM ub1 AS UBYTE = 208
DIM r AS UBYTE
DIM w0 AS UINTEGER = 60000
DIM w1 AS UINTEGER = 50000
DIM rw AS UINTEGER
DIM b0 AS BYTE = -100
DIM rb AS BYTE
DIM sw0 AS INTEGER = 15350
DIM rs AS INTEGER
DIM ul0 AS ULONG = 4000000000
DIM rl AS ULONG
r = ((ub0 * 57) * (193 * ub1)) : PRINT r
r = (ub0 * 57) * 193 : PRINT r
r = (ub0 + 200) + (ub1 + 100) : PRINT r
r = (ub0 + 200) + 100 : PRINT r
r = (ub0 + 3) - 5 : PRINT r
rw = (w0 * 300) * (w1 * 700) : PRINT rw
rw = (w0 + 60000) + (w1 + 50000) : PRINT rw
rw = (w0 + 3) - 7 : PRINT rw
rb = (b0 + 100) + (b0 + 100) : PRINT rb
rb = (b0 * 100) * (b0 * 100) : PRINT rb
rb = (b0 + 1) - 100 : PRINT rb
rs = (sw0 + (-29984)) - 2951 : PRINT rs
rl = (ul0 * 3000000000) * 3000000007 : PRINT rl
rl = (ul0 * 4000000001) * (ul0 * 4000000003) : PRINT rl

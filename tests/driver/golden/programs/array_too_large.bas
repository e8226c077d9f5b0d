' Arrays whose data cannot lie in the 64 KiB the Z80 addresses.
DIM b(4294967296) AS UBYTE
DIM c(65535, 1000) AS FLOAT
DIM d(65535) AS FLOAT
SUB f
  DIM e(32768) AS INTEGER
  e(1) = 1
END SUB
DIM fits(65535) AS UBYTE
DIM onemore(65536) AS UBYTE
b(1) = 1: c(1, 1) = 2: d(1) = 3: fits(1) = 4: onemore(1) = 5
f

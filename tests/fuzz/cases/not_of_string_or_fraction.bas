' NOT and BNOT of a string are the program's mistake (E313), not an internal
' error; BNOT of a float, a fixed or a truth value takes its whole-number bits.
DIM a AS FLOAT = 1.5
DIM f AS FIXED = -2.5
DIM u AS UBYTE = 5
PRINT !a; " "; BNOT f; " "; BNOT (u = 5); " "; NOT a
PRINT NOT " "
PRINT BNOT "x"

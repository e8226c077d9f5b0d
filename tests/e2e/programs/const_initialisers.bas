' A CONST initialises a variable in that variable's own form: a FIXED as 16.16
' bits, a FLOAT as five bytes, whatever the constant's own type.
CONST K AS FIXED = 1.5
CONST F AS FLOAT = -2.25
DIM v AS FIXED = K
DIM w AS FLOAT = F
DIM x AS FIXED = F
DIM y AS FLOAT = K
PRINT v; " "; w; " "; x; " "; y

' A CONST initialises a variable in the variable's own form: a FIXED as 16.16.
CONST K AS FIXED = 1.5
CONST F AS FLOAT = -2.25
DIM v AS FIXED = K
DIM w AS FLOAT = F
DIM x AS FIXED = F
PRINT v; " "; w; " "; x

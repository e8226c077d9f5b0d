' The address of a name never declared, in an initial value and in DATA.
DIM y AS UINTEGER = @x
DIM a(1) AS UINTEGER = {@w, 2}
DATA @v
READ z
PRINT y; a(0); z

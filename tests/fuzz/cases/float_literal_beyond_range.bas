' A literal no type can hold is an error at its line; in DATA it was an
' internal error, elsewhere it wrapped to a tiny number.
DATA 1e39
READ v
PRINT v; 1e40

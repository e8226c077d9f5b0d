REM The records_in_arrays program with copy-on-write strings: every heap string
REM carries a reference count, literals a count that never changes.
REM e2e: flags=--cow-strings
#include "records_in_arrays.bas"

REM e2e: arch=zx128k,zxnext flags=--split-modules
' A module's PUBLIC constants, read by the main program and by the module's
' own routine in its bank.
USE units
PRINT units.UNIT; " "; units.scaled(3); " "; units.NAME
PRINT "END"

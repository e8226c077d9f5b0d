REM e2e: arch=zx128k,zxnext flags=--split-modules
' The module's routines are placed in a bank of their own and reached by far calls.
USE counter
counter.tick()
IF counter.seven() <> 7 THEN
    DO
    LOOP
END IF
END

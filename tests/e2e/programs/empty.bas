10 REM e2e: expect=interpreter
20 REM a program that does nothing returns to BASIC

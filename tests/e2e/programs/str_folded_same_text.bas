10 REM e2e: expect=interpreter flags=-Z arch=zx48k,zx128k,zxnext O=0,1,2,3,4
20 REM STR$ of a constant gives the text STR$ of the same value gives at run time
30 PRINT STR$ (1/3);" ";LEN STR$ (1/3)
40 LET t=1/3: PRINT STR$ t;" ";LEN STR$ t
50 PRINT STR$ 0.1;" ";STR$ 2.5;" ";STR$ -7;" ";STR$ 12345678;" ";STR$ 123456789
60 PRINT STR$ 1E10;" ";STR$ 1E-5;" ";STR$ 0.0001;" ";STR$ (2/3)
70 PRINT STR$ 65536;" ";STR$ -32768;" ";STR$ 4294967295;" ";STR$ 99999999
80 LET s$=STR$ 1.5+STR$ 100: PRINT s$;" ";LEN s$

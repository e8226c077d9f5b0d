10 REM e2e: expect=interpreter flags=-Z arch=zx48k,zx128k,zxnext O=0,1,2,3,4
20 REM INT rounds down, for constants and for values worked out at run time
30 LET x=-3.5: PRINT INT -3.5;" ";INT x
40 LET y=-3.3: PRINT INT y;" ";INT -3.3;" ";INT (y*10)
50 LET z=-0.25: PRINT INT z;" ";INT (z*4);" ";INT (z/1000);" ";INT -0.25
60 LET w=-70000.5: PRINT INT w;" ";INT (w/3);" ";INT -70000.5
70 LET v=-200.75: PRINT INT v;" ";INT (v+0.25);" ";INT (v*100)
80 LET p=3.75: PRINT INT p;" ";INT -p;" ";INT (-p*100);" ";INT (p-4)
90 LET q=-7.75: PRINT INT q;" ";INT (q/2);" ";INT (q+7.75);" ";INT -7.75
100 LET r=-1E-5: PRINT INT r;" ";INT (r+1);" ";INT (r*1E6)

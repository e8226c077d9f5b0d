' Lines and circles in the screen's 256x192 pixels, in colour.
BORDER 1: PAPER 7: INK 0: CLS
DIM r AS UBYTE
FOR r = 10 TO 80 STEP 10
    INK r / 10
    CIRCLE 128, 96, r
NEXT r
INK 2
PLOT 0, 0: DRAW 255, 175
PLOT 0, 175: DRAW 255, -175

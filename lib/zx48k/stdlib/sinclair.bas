' The Sinclair BASIC functions that Marven BASIC has no builtin for, brought
' in by -Z (--sinclair) so that Sinclair programs compile as they stand:
'   ATTR(y, x)     the attribute byte of the cell at row y, column x
'   POINT(x, y)    1 when the pixel x, y (y from the bottom) is ink, else 0
'   SCREEN$(y, x)  the character shown at row y, column x (ink on paper or
'                  the other way round), "" when the cell matches none
' Each gives Sinclair BASIC's result; a row above 23, a column above 31 or a
' y above 175 stops the program with "B Integer out of range", as there.

FUNCTION ATTR(y AS UBYTE, x AS UBYTE) AS UBYTE
    IF y > 23 OR x > 31 THEN ERROR 11
    RETURN PEEK(22528 + 32 * CAST(UINTEGER, y) + x)
END FUNCTION

FUNCTION POINT(x AS UBYTE, y AS UBYTE) AS UBYTE
    IF y > 175 THEN ERROR 11
    DIM row AS UBYTE
    row = 175 - y
    DIM address AS UINTEGER
    address = 16384 + (CAST(UINTEGER, row BAND 192) << 5) + (CAST(UINTEGER, row BAND 7) << 8) + (CAST(UINTEGER, row BAND 56) << 2) + (x >> 3)
    RETURN (PEEK(address) >> (7 - (x BAND 7))) BAND 1
END FUNCTION

FUNCTION SCREEN$(y AS UBYTE, x AS UBYTE) AS STRING
    IF y > 23 OR x > 31 THEN ERROR 11
    DIM cell AS UINTEGER
    cell = 16384 + (CAST(UINTEGER, y BAND 24) << 8) + (CAST(UINTEGER, y BAND 7) << 5) + x
    DIM glyph AS UINTEGER
    glyph = PEEK(UINTEGER, 23606) + 256
    DIM c AS UBYTE
    DIM line AS UBYTE
    DIM first AS UBYTE
    DIM mask AS UBYTE
    first = PEEK(cell)
    FOR c = 32 TO 127
        mask = first BXOR PEEK(glyph)
        IF mask = 0 OR mask = 255 THEN
            FOR line = 1 TO 7
                IF (PEEK(cell + 256 * CAST(UINTEGER, line)) BXOR PEEK(glyph + line)) <> mask THEN EXIT FOR
            NEXT line
            IF line = 8 THEN RETURN CHR$(c)
        END IF
        glyph = glyph + 8
    NEXT c
    RETURN ""
END FUNCTION

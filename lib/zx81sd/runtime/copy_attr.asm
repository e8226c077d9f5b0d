; COPY_ATTR: the start of a PRINT or graphics statement, where the Spectrum
; makes its permanent colours the temporary ones. The zx81sd display has no
; colours: nothing to do.
; In: nothing. Out: nothing. Destroys nothing.
.core.COPY_ATTR:
    ret

; BORDER n: the zx81sd display has no border colour, so nothing happens,
; whatever n. In: A = n. Out: nothing. Destroys nothing.
.core.BORDER:
    ret

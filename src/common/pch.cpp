// The translation unit that the precompiled common headers are built with.

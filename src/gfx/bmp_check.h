// What the game reads of a theme picture's file before it lets the library's
// BMP reader have it. That reader trusts the file: it takes the picture's size
// from the header, skips to the pixels one byte at a time, and follows a
// run-length coded picture wherever its codes lead, inside the bitmap or not.
#pragma once

// The size a BMP file's header gives, for the two header kinds the library
// reads (40-byte Windows and 12-byte OS/2). False for anything else.
bool read_bmp_size(const char *path, long &w, long &h);

// True when the library can read the file without running away: its pixels
// start within the file, and a run-length coded picture (8 or 4 bits a pixel)
// keeps every run inside the picture and reaches its end before the file's.
// Only a file whose header read_bmp_size() accepts is asked about.
bool bmp_reads_safely(const char *path);

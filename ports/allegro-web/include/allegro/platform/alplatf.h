/* Allegro's platform header for the browser build (written by hand: Allegro's
 * own CMake generates it, and knows no browser). To the library the browser
 * is a Unix with no assembler, no threads and no X: the portable core and its
 * C drawing code, with the drivers of web_platform.c. */
#define ALLEGRO_UNIX

/* These are always defined now. */
#define ALLEGRO_NO_ASM
#define ALLEGRO_USE_C

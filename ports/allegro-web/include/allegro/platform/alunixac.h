/* Allegro's Unix configuration header for the browser build (written by
 * hand, in place of the one Allegro's CMake generates from alunixac.h.cmake):
 * what Emscripten's musl C library has. Left out on purpose: threads (one
 * thread runs the whole game and its input), X, sound, joysticks, modules and
 * the magic main (the game's own main is the program's). */

/* Every colour depth, as the Linux build has them; the game draws in 16. */
#define ALLEGRO_COLOR8
#define ALLEGRO_COLOR16
#define ALLEGRO_COLOR24
#define ALLEGRO_COLOR32

#define ALLEGRO_HAVE_DIRENT_H
#define ALLEGRO_HAVE_INTTYPES_H
#define ALLEGRO_HAVE_STDINT_H
#define ALLEGRO_HAVE_SYS_STAT_H
#define ALLEGRO_HAVE_SYS_TIME_H
#define ALLEGRO_HAVE_SYS_UTSNAME_H

#define ALLEGRO_HAVE_MEMCMP
#define ALLEGRO_HAVE_MKSTEMP
#define ALLEGRO_HAVE_SYSCONF

/* WebAssembly is little endian. */
#define ALLEGRO_LITTLE_ENDIAN

#define ALLEGRO_NO_ASM
#define ALLEGRO_USE_CONSTRUCTOR

#define RETSIGTYPE void

/* The browser platform's own calls, beside Allegro's (web_platform.c). */
#ifndef WEBALLEG_H
#define WEBALLEG_H

#ifdef __cplusplus
extern "C" {
#endif

/* What vsync() does in the browser: shows the screen on the page's canvas and
 * waits for the browser's next animation frame. A direct call, where vsync()
 * goes through the screen driver: the build names the functions that may
 * wait (cmake/web.cmake), and this one keeps its name. */
void web_vsync(void);

#ifdef __cplusplus
}
#endif

#endif

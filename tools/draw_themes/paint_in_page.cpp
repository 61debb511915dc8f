// The themes painted in the browser: the art program's own drawing, built
// for a web worker (packaging/web/theme-painter.js runs it), so that the
// page paints a theme's pictures instead of downloading them. It writes each
// theme's BMP files into its in-memory files, as draw_themes writes them
// into assets/: the same code, so the same bytes.
#include <allegro.h>
#include <emscripten.h>

#include <cerrno>
#include <cstdlib>

#include "theme_files.h"

// Paints the theme whose folder is named so into ./<folder>/; 1 when every
// picture was drawn and saved.
extern "C" EMSCRIPTEN_KEEPALIVE int paint_theme(const char *folder)
{
    const theme_painter *painter = theme_named(folder);
    return painter && save_theme(".", *painter) ? 1 : 0;
}

int main()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_depth(24);
    magenta = makecol(255, 0, 255);
    return 0;
}
END_OF_MAIN()

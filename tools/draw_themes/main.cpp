// Draws every picture of Velkor's three board themes ("cpu", "dino", "earth")
// into memory bitmaps and saves them as BMP files, and the game's icon as PNG:
//
//     draw_themes <assets folder> [<icon folder>]
//
// writes <folder>/cpu, <folder>/dino and <folder>/earth, and with an icon
// folder <icon folder>/velkor-48.png and velkor-256.png. Everything is drawn
// from code with a seeded generator, so two runs give identical files.
//
// Rules every piece picture keeps, because the game depends on them:
// - Pure magenta (255, 0, 255) is see-through; no other pixel may land on it
//   after the game's 16-bit conversion, and edges against it are hard.
// - The game turns straight, corner and three-way by quarter turns, so a
//   connection crosses every cell edge centred on it, with the same width and
//   the same look across the band. A chain of pieces then reads as one path.
// - The outermost rows and columns are see-through wherever no connection
//   crosses them, so pieces that do not connect never appear to touch.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "icon.h"
#include "theme_files.h"

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: draw_themes <assets folder> [<icon folder>]\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "draw_themes: cannot start Allegro\n");
        return 1;
    }
    set_color_depth(24);
    magenta = makecol(255, 0, 255);
    std::string root = argv[1];
    bool ok = save_theme(root, CPU_THEME);
    ok = save_theme(root, DINO_THEME) && ok;
    ok = save_theme(root, EARTH_THEME) && ok;
    if (argc == 3)
        ok = draw_icons(argv[2]) && ok;
    return ok ? 0 : 1;
}
END_OF_MAIN()

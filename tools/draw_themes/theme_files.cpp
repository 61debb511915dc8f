/*
 * Paints a theme's pictures one at a time, handing each straight to a saver that checks, writes
 * and destroys it, and looks themes up by folder name.
 */
#include "theme_files.h"

#include "save.h"

bool save_theme(const std::string &root, const theme_painter &painter)
{
    std::string folder = root + "/" + painter.folder;
    // Creates one level only, so root must already exist.
    if (!make_folder(folder))
        return false;
    bool ok = save_floor(folder, "grass.bmp", painter.grass());
    // The saver stands left of && so it still runs after an earlier failure.
    if (painter.background)
        ok = save_background(folder, "background.bmp", painter.background()) && ok;
    struct { const char *name; int openings; } pieces[] = {
        {"straight.bmp", STRAIGHT_OPENINGS}, {"corner.bmp", CORNER_OPENINGS},
        {"three-way.bmp", THREE_WAY_OPENINGS}, {"four-way.bmp", ALL_SIDES},
    };
    for (auto piece : pieces)
        ok = save_piece(folder, piece.name, painter.piece(piece.openings), piece.openings, painter.half) && ok;
    ok = save_piece(folder, "generator.bmp", painter.generator(), ALL_SIDES, painter.half) && ok;
    ok = save_piece(folder, "node.bmp", painter.node(), ALL_SIDES, painter.half) && ok;
    return ok;
}

const theme_painter *theme_named(const std::string &folder)
{
    for (const theme_painter *painter : {&CPU_THEME, &DINO_THEME, &EARTH_THEME})
        if (folder == painter->folder)
            return painter;
    // Matching is exact, so "CPU" ends here.
    return nullptr;
}

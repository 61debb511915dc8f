// The Windows game's entry point: the player's working directory is put right
// and what the game says on stderr is shown, then the same game as on Linux.
#include <allegro.h>
#include <winalleg.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "gfx/tileset.h"
#include "shell/shell.h"

// The game opens its themes relative to the working directory. A double-click
// in Explorer starts it in its own folder, but a shortcut or a command line
// may start it anywhere: then it moves into the folder of velkor.exe, where
// the zip put the themes, as the Linux launcher moves into the themes' folder.
static bool themes_here()
{
    for (const char *theme : THEME_FOLDERS) {
        DWORD attributes = GetFileAttributesA(theme);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
    }
    return true;
}

static void enter_game_folder()
{
    if (themes_here())
        return;
    static wchar_t path[32768];
    DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    if (length == 0 || length >= sizeof path / sizeof path[0])
        return;
    wchar_t *last_separator = wcsrchr(path, L'\\');
    if (!last_separator)
        return;
    *last_separator = L'\0';
    SetCurrentDirectoryW(path);
}

// A windowed program has no console: why the game could not start, which it
// writes on stderr, would reach no one. stderr keeps it in this buffer, and a
// message box shows it once everything else has ended.
static char stderr_text[4096];

static void show_stderr_text()
{
    if (stderr_text[0])
        MessageBoxA(nullptr, stderr_text, "Velkor", MB_OK | MB_ICONERROR);
}

int main()
{
    enter_game_folder();
    setvbuf(stderr, stderr_text, _IOFBF, sizeof stderr_text - 1);
    atexit(show_stderr_text);
    return run_game();
}
END_OF_MAIN()

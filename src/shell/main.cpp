/*
 * Runs the whole game through run_game and exits with its status.
 */
#include <allegro.h>

#include "shell/shell.h"

int main()
{
    return run_game();
}
END_OF_MAIN()

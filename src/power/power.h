// Power flow: which cells are joined to the generator, and whether the map is solved.
// Called by the main loop before every redraw and by the scramble.
#pragma once

#include "power/rules.h"

// The game's check: the trace (rules.h), rewriting `powered` and
// `powered_nodes`, with what the player sees of it. In help mode each node
// gets a yellow disc on the screen as the trace reaches it; while R is held
// the count of powered nodes stays on the screen and the check waits.
// Returns 1 when all ten nodes are powered, else 0.
int check_network();

// Told once the count that R holds is on the screen ("7 of 10"), and as it
// ends with R's release; null in the map lab and the tests. The game passes
// them on to its edge (shell/edge.h), which power does not reach.
extern void (*on_count_shown)(const char *text);
extern void (*on_count_gone)();

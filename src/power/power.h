// Power flow: which cells are joined to the generator, and whether the map is solved.
// Called by the main loop before every redraw and by the scramble.
#pragma once

// Traces power from the generator through every pair of cells that open toward
// each other, rewriting `powered` and `powered_nodes`. In help mode each reached
// node gets a yellow disc on the screen; while R is held the count of powered
// nodes stays on the screen and the check waits. Returns 1 when all ten nodes
// are powered, else 0.
int check_network();

// Told once the count that R holds is on the screen ("7 of 10"), and as it
// ends with R's release; null in the map lab and the tests. The game passes
// them on to its edge (shell/edge.h), which power does not reach.
extern void (*on_count_shown)(const char *text);
extern void (*on_count_gone)();

// Checks the map on the board against every rule a freshly built map keeps:
// tile codes only; one generator, where generator_x, generator_y say, and
// ten nodes, no two of these fixed cells touching, not even corner to
// corner; the outer ring empty; every piece open exactly toward its
// non-empty neighbours; every non-empty cell powered, all ten nodes with
// them; and shaping it again changes nothing. Returns a short text naming
// the first rule broken, or null. Runs check_network (so `powered` is
// rewritten; with help mode on it would mark the nodes on the screen).
// The map lab and the tests call it on thousands of maps.
const char *map_flaw();

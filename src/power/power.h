// Power flow: which cells are joined to the generator, and whether the map is solved.
// Called by the main loop before every redraw and by the scramble.
#pragma once

// Traces power from the generator through every pair of cells that open toward
// each other, rewriting `powered` and `powered_nodes`. In help mode each reached
// node gets a yellow disc on the screen; while R is held the count of powered
// nodes stays on the screen and the check waits. Returns 1 when all ten nodes
// are powered, else 0.
int check_network();

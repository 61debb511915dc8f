// The board's power and the rules of a finished map, worked out on the board
// alone: no library, no screen, no keys. The game's check (power.h) draws and
// waits around the same trace.
#pragma once

// Traces power from the generator through every pair of cells that open
// toward each other, rewriting `powered` and `powered_nodes`, and returns the
// count of powered nodes. `on_node`, when given, is told of each node as the
// trace reaches it, in the trace's fixed order (depth first: north, east,
// south, west).
int trace_network(void (*on_node)(int x, int y));

// Checks the map on the board against every rule a freshly built map keeps:
// tile codes only; one generator, where generator_x, generator_y say, and
// ten nodes, no two of these fixed cells touching, not even corner to
// corner; the outer ring empty; every piece open exactly toward its
// non-empty neighbours; every non-empty cell powered, all ten nodes with
// them; and shaping it again changes nothing. Returns a short text naming
// the first rule broken, or null. Runs the trace (so `powered` is
// rewritten). The map lab and the tests call it on thousands of maps.
const char *map_flaw();

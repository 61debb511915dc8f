// Map generation: a fresh random network in which every node is joined to the
// generator. Called by the main loop whenever a new map is requested.
#pragma once

// Seeds rand() from the clock in seconds, then generate_map(). Two calls within
// the same second build the same board.
void generate_map_from_clock();

// Everything generate_map_from_clock does after seeding, with no library call:
// the raw map of generate_raw_map(), then shape_network(). The map lab and the
// benchmarks seed rand() themselves and call this.
void generate_map();

// Clears the board, places the generator and the ten nodes, carves the paths
// and thins them: the map as it stands before shaping.
void generate_raw_map();

// Steps of the generation, exposed so that tests can run them on boards of their
// own: one walker per node, in node order, marks a path toward the generator
// (moving node_x[i], node_y[i]); then the solid bands of side-by-side paths are thinned.
void carve_paths();
void thin_thick_blocks();

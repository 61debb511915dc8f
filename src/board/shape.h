// Network shaping: turns the raw paths of a generated map into pieces that fit.
// The last step of every new map.
#pragma once

// Prunes dead ends until none is left and gives every remaining path cell the
// piece that opens exactly toward its non-empty neighbours. The generator and
// the nodes count as neighbours and are never changed. Works on board alone.
void shape_network();

// shape_network, returning how many prune-and-shape repetitions it took
// (at least 1). The map lab reports it.
int shape_network_counted();

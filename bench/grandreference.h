#pragma once
// The per-client bonus pass: one volume query per client and child-list and volume queries
// for every descendant visited, each row stored on its own. The yardstick the fast pass of
// GrandCalculation is tested and measured against; not part of the program.
class Database;

// Processes every stride-th client (from the first), at most limit of them (-1: no limit);
// returns how many were processed.
int referenceGrandPass(Database &db, int stride = 1, int limit = -1);

#pragma once
// Command-line face of the bonus calculation: the whole run (reset and pass) without windows.
class Database;
class QTextStream;

// grand: runs the calculation and prints the number of clients and the total of the points.
// Throws LirvenaError on failure, with nothing printed.
void runGrandCommand(Database &db, QTextStream &out);

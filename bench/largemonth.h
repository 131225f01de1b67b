#pragma once
// A large, believable month for the benchmarks: clients in a random consultant tree with
// loops, self-consultants and orphans sprinkled in, goods, receipts and sales. Deterministic
// for a given seed; every size is a parameter so tests can use a small one.
#include <QString>

class Database;

struct LargeMonthSizes {
    int clients = 100000;
    int goods = 10000;
    int issueLines = 1000000;
    int receiptLines = 100000;
    quint64 seed = 20260301;
};

// Fills an open database just made by Schema::create (one transaction).
void fillLargeMonth(Database &db, const LargeMonthSizes &sizes = {});
// Creates dbPath (which must not exist) with the program's schema and fills it.
void generateLargeMonth(const QString &dbPath, const LargeMonthSizes &sizes = {});

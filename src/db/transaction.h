#pragma once
// RAII transaction: rolls back in its destructor unless committed, so a write that fails
// half-way leaves nothing half-written. Inside another transaction it becomes a savepoint:
// its own work can be undone alone, and the outer transaction still decides the rest.
// None begins while a long operation has handed control to other windows.
#include <QString>

class Database;

class Transaction
{
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Database &m_db;
    QString m_savepoint; // empty for the outermost transaction
    bool m_done = false;
};

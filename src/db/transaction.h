#pragma once
// RAII transaction: rolls back in its destructor unless committed, so a write that fails
// half-way leaves nothing half-written.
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
    bool m_done = false;
};

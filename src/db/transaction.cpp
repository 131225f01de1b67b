#include "transaction.h"
#include "database.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "sqldialect.h"

Transaction::Transaction(Database &db) : m_db(db)
{
    if (!m_db.isOpen())
        throw LirvenaError(QStringLiteral("Нет соединения с базой данных"));
    // BEGIN and SAVEPOINT write nothing themselves, so the statement's own check misses them.
    LongOperation::refuseWrite();
    if (!m_db.inTransaction()) {
        const QStringList begin = m_db.dialect().beginSql(m_db.isReadOnly());
        m_db.exec(begin.first());
        try {
            for (qsizetype i = 1; i < begin.size(); ++i)
                m_db.exec(begin[i]);
        } catch (...) {
            // The lock did not come in time: nothing was written, the transaction ends here.
            try {
                m_db.exec(QStringLiteral("ROLLBACK"));
            } catch (...) {
            }
            throw;
        }
    } else {
        static int serial = 0;
        m_savepoint = QStringLiteral("lirvena_sp%1").arg(++serial);
        m_db.exec(QStringLiteral("SAVEPOINT ") + m_savepoint);
    }
}

Transaction::~Transaction()
{
    if (m_done || !m_db.isOpen())
        return;
    try {
        // An error may already have ended the transaction inside the database; then there
        // is nothing left to undo.
        if (m_savepoint.isEmpty()) {
            if (m_db.inTransaction())
                m_db.exec(QStringLiteral("ROLLBACK"));
        } else if (m_db.inTransaction()) {
            m_db.exec(QStringLiteral("ROLLBACK TO ") + m_savepoint);
            m_db.exec(QStringLiteral("RELEASE ") + m_savepoint);
        }
    } catch (...) {
        // A destructor must not throw; the connection may be gone already.
    }
}

void Transaction::commit()
{
    if (m_done)
        return;
    m_db.exec(m_savepoint.isEmpty() ? QStringLiteral("COMMIT")
                                    : QStringLiteral("RELEASE ") + m_savepoint);
    m_done = true;
}

#pragma once
// A prepared statement on the connection's handle: binds values by name, steps through rows
// and reads typed columns without a QVariant per cell (fast enough for a million rows).
#include "core/currency.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <QVariantMap>

struct sqlite3;
struct sqlite3_stmt;

class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(const QString &name, const QVariant &value);
    void bindAll(const QVariantMap &params);
    void bindAt(int index1, const QVariant &value);
    // True while a row is available; throws on error.
    bool step();
    void reset();

    int columnCount() const;
    QString columnName(int i) const;
    bool isNull(int i) const;
    bool isInteger(int i) const;
    qint64 int64(int i) const;
    double real(int i) const;
    // Stored ten-thousandths; a REAL or text cell is converted.
    Currency currency(int i) const;
    QString text(int i) const;
    QDate date(int i) const;
    QVariant value(int i) const;
    sqlite3_stmt *raw() const { return m_stmt; }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    [[noreturn]] void badCurrency(int i) const;

    QString m_sql;
};

/*
 * PostgreSQL storage for the program, reached through libpq. PgConnection opens a connection from
 * an address, sets UTF-8 and a lock timeout, and turns every server error into one sentence that
 * names the server, passed on through fail(), which always throws. toPgSql rewrites the program's
 * SQLite-style SQL into the server's form: named and numbered parameters become $n, and ifnull and
 * the temp and main schemas are renamed. PgStatement keeps the rewritten text and its bound
 * parameters. Its first step() runs the statement, and later runs reuse a prepared statement.
 * Cells are read from the current row only between a step() that returned true and the next step()
 * or reset(). Column names and types are asked of the server before any run by describing a
 * prepared statement.
 */
#include "pgbackend.h"
#include "core/dates.h"
#include "core/error.h"
#include "database.h"
#include "dberror.h"
#include "schema.h"
#include "sqldialect.h"

#include <QRegularExpression>
#include <QtEndian>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>

namespace {

// Type numbers of the server's catalogue that the program reads.
enum : Oid {
    // Only these type numbers are told apart in type() and declaredType(); any other number reads
    // as text.
    BoolOid = 16, ByteaOid = 17, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, OidOid = 26,
    Float4Oid = 700, Float8Oid = 701, NumericOid = 1700
};

// A null pointer gives an empty string. simplified() turns the line breaks in libpq's messages
// into single spaces, so the error stays on one line.
QString ownText(const char *text)
{
    return QString::fromUtf8(text ? text : "").simplified();
}

// The address as the user wrote it, with any password hidden.
QString withoutPassword(const QString &uri)
{
    QUrl url(uri);
    if (!url.isValid())
        return uri;
    if (!url.password().isEmpty())
        url.setPassword(QStringLiteral("***"));
    return url.toString();
}

QString malformed(const QString &uri)
{
    return QStringLiteral("Адрес базы данных «%1» записан неверно").arg(withoutPassword(uri));
}

// The program's sentence stays alone when the server gave no text of its own.
QString withOwn(const QString &sentence, const QString &own)
{
    return own.isEmpty() ? sentence : sentence + QStringLiteral(". Сообщение сервера: ") + own;
}

// The size of a text column named by the server's check constraint "<table>_<column>_check".
QString tooLongText(const QString &table, const QString &constraint)
{
    // Worked example: table sklad and constraint sklad_name_check. mid(6) gives name_check and
    // chopped(6) gives name. The table's own columns are searched first, then any column of that
    // name in the schema. An empty result sends the caller back to the server's own text.
    const QString suffix = QStringLiteral("_check");
    if (!constraint.startsWith(table + u'_', Qt::CaseInsensitive)
        || !constraint.endsWith(suffix))
        return {};
    const QString column = constraint.mid(table.size() + 1).chopped(suffix.size());
    const ColumnDef *def = nullptr;
    if (const TableDef *t = Schema::table(table))
        for (const auto &c : t->columns)
            if (c.name.compare(column, Qt::CaseInsensitive) == 0)
                def = &c;
    if (!def)
        def = Schema::columnByName(column);
    if (!def || def->type != FieldType::Text)
        return {};
    return Schema::textTooLongMessage(def->name, def->size);
}

} // namespace

PgConnection::PgConnection(const QString &uri, qint64 *commits) : m_commits(commits)
{
    const QByteArray utf8 = uri.toUtf8();
    char *parseError = nullptr;
    // The address is parsed only so that a malformed one is reported with the parser's message
    // before any connection is tried; the parsed options themselves are freed unused.
    PQconninfoOption *options = PQconninfoParse(utf8.constData(), &parseError);
    if (!options) {
        const QString own = ownText(parseError);
        PQfreemem(parseError);
        throw LirvenaError(withOwn(malformed(uri), own));
    }
    PQconninfoFree(options);
    // PQconnectdb gives a null pointer only when memory runs out; every other failure shows in
    // PQstatus below.
    m_conn = PQconnectdb(utf8.constData());
    if (!m_conn)
        throw LirvenaError(QStringLiteral("Не хватает памяти для соединения с сервером базы "
                                          "данных"));
    // The label is built before the status check so that the failure sentences can name it; an
    // empty host reads as localhost, for example localhost:5432/books.
    const QString host = QString::fromUtf8(PQhost(m_conn));
    m_server = QStringLiteral("%1:%2/%3")
                   .arg(host.isEmpty() ? QStringLiteral("localhost") : host,
                        QString::fromUtf8(PQport(m_conn)), QString::fromUtf8(PQdb(m_conn)));
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString own = ownText(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        // The kind of failure is chosen by English phrases in libpq's message, and the first match
        // wins. A message that matches none of them reads as a server that is not running.
        if (own.contains(QLatin1String("for connection option")))
            throw LirvenaError(withOwn(malformed(uri), own));
        QString sentence;
        if (own.contains(QLatin1String("authentication failed"))
            || own.contains(QLatin1String("password")))
            sentence = QStringLiteral("Сервер базы данных %1 не принял имя пользователя или "
                                      "пароль");
        else if (own.contains(QLatin1String("database \""))
                 && own.contains(QLatin1String("does not exist")))
            sentence = QStringLiteral("На сервере базы данных %1 нет такой базы данных");
        else if (own.contains(QLatin1String("role \"")))
            sentence = QStringLiteral("Сервер базы данных %1 не знает такого пользователя");
        else
            sentence = QStringLiteral("Сервер базы данных %1 недоступен: он не запущен или не "
                                      "принимает соединений");
        throw LirvenaError(withOwn(sentence.arg(m_server), own));
    }
    // The server's notices ("already exists, skipping") are no news to the user.
    PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
    // The destructor does not run for a constructor that throws, so the connection is closed here
    // before the error goes on.
    try {
        if (PQsetClientEncoding(m_conn, "UTF8") != 0)
            fail(nullptr);
        setBusyTimeout(Database::DefaultBusyTimeoutMs);
    } catch (...) {
        PQfinish(m_conn);
        throw;
    }
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

// A statement that returns rows is accepted too; its rows are thrown away. fail() frees the result
// itself.
void PgConnection::run(const char *sql)
{
    PGresult *r = PQexec(m_conn, sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        fail(r);
    PQclear(r);
}

// PQcmdTuples gives the count in a tag such as UPDATE 3, and an empty string for commands without
// one, which reads as 0 changes. Each COMMIT also adds one to the counter the caller owns.
void PgConnection::commandDone(PGresult *result)
{
    if (PQresultStatus(result) == PGRES_COMMAND_OK) {
        m_changes = QByteArray(PQcmdTuples(result)).toLongLong();
        if (qstrcmp(PQcmdStatus(result), "COMMIT") == 0)
            ++*m_commits;
    }
}

void PgConnection::fail(PGresult *result) const
{
    // Every field is copied before PQclear, because the pointers point into the result. A null
    // result, as from the constructor's encoding step, leaves all of them empty.
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code(state ? state : "");
    QString own = ownText(result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)
                                 : nullptr);
    if (own.isEmpty())
        own = ownText(PQerrorMessage(m_conn));
    const QString table = ownText(result ? PQresultErrorField(result, PG_DIAG_TABLE_NAME)
                                         : nullptr);
    const QString constraint
        = ownText(result ? PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME) : nullptr);
    PQclear(result);

    QString sentence;
    // Standard SQLSTATE codes: numeric value out of range, division by zero, an error raised by a
    // server function, and a failed check constraint.
    if (code == "22003") {
        throw NumberOverflow(overflowText(m_server));
    } else if (code == "22012") {
        throw LirvenaError(QStringLiteral("Деление на ноль"));
    } else if (code == "P0001") {
        throw LirvenaError(own); // the program's own functions on the server
    } else if (code == "23514") {
        if (const QString tooLong = tooLongText(table, constraint); !tooLong.isEmpty())
            throw LirvenaError(tooLong);
        throw LirvenaError(own);
    } else if (code == "40001" || code == "40P01" || code == "55P03") {
        sentence = QStringLiteral("Книги на сервере %1 заняты другим рабочим местом, которое "
                                  "сейчас записывает в них данные; повторите действие позже, "
                                  "когда оно закончит");
    } else if (code == "25006") {
        sentence = QStringLiteral("Книги на сервере %1 открыты только для чтения, записать в "
                                  "них нельзя");
    } else if (code == "53100") {
        sentence = QStringLiteral("Нет места на диске сервера базы данных %1");
    } else if (code == "42501") {
        sentence = QStringLiteral("Нет доступа к книгам на сервере %1");
    } else if (code.startsWith("08") || code.startsWith("57P") || !result
               || PQstatus(m_conn) != CONNECTION_OK) {
        sentence = QStringLiteral("Соединение с сервером базы данных %1 прервано");
    } else {
        sentence = QStringLiteral("Сервер базы данных %1 не выполнил запрос");
    }
    throw LirvenaError(withOwn(sentence.arg(m_server), own));
}

const SqlDialect &PgConnection::dialect() const
{
    return SqlDialect::postgres();
}

std::unique_ptr<StatementBackend> PgConnection::prepare(const QString &sql)
{
    return std::make_unique<PgStatement>(*this, sql);
}

bool PgConnection::inTransaction() const
{
    // Active, idle inside a transaction and a failed transaction all count as inside.
    return PQtransactionStatus(m_conn) != PQTRANS_IDLE
           && PQtransactionStatus(m_conn) != PQTRANS_UNKNOWN;
}

qint64 PgConnection::lastInsertId() const
{
    // The counter just taken by this connection; a failure inside a transaction would end
    // it, so the question runs under a savepoint of its own there.
    const bool inside = inTransaction();
    // lastval() fails when this session has taken no sequence value yet; the id then stays 0.
    // Rolling back to the savepoint clears the failed state so the outer transaction goes on.
    if (inside)
        PQclear(PQexec(m_conn, "SAVEPOINT lirvena_lastval"));
    PGresult *r = PQexec(m_conn, "SELECT lastval()");
    qint64 id = 0;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
        id = QByteArray(PQgetvalue(r, 0, 0)).toLongLong();
    PQclear(r);
    if (inside) {
        PQclear(PQexec(m_conn, "ROLLBACK TO lirvena_lastval"));
        PQclear(PQexec(m_conn, "RELEASE lirvena_lastval"));
    }
    return id;
}

void PgConnection::setBusyTimeout(int ms)
{
    // lock_timeout is in milliseconds, and 0 would switch it off on the server; qMax turns 0 or a
    // negative value into 1 ms.
    run(QByteArray("SET lock_timeout = " + QByteArray::number(qMax(ms, 1))).constData());
}

qint64 PgConnection::dataVersion()
{
    // The first transaction number not yet given out: it moves whenever any desk writes.
    PGresult *r = PQexec(m_conn, "SELECT txid_snapshot_xmax(txid_current_snapshot())");
    // fail() throws, so the value below is read only from a successful result.
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        fail(r);
    const qint64 v = QByteArray(PQgetvalue(r, 0, 0)).toLongLong();
    PQclear(r);
    return v;
}

void PgConnection::backupTo(const QString &)
{
    throw LirvenaError(QStringLiteral("Резервная копия книг на сервере %1 в файл пока не "
                                      "делается")
                           .arg(m_server));
}

QString PgConnection::lastError() const
{
    // The connection's latest libpq message, on one line.
    return ownText(PQerrorMessage(m_conn));
}

PgSql toPgSql(const QString &sql)
{
    const QByteArray in = sql.toUtf8();
    PgSql out;
    out.text.reserve(in.size() + 16);
    auto identChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    int positional = 0;
    for (qsizetype i = 0; i < in.size();) {
        const char c = in[i];
        if (c == '\'' || c == '"') {
            // A literal stays as written; a quoted name is folded to lower case, as the
            // server folds the unquoted names the tables were made with.
            qsizetype j = i + 1;
            // A doubled quote inside is skipped two bytes at a time, so 'it''s' stays one literal.
            // An unclosed quote runs to the end of the text.
            while (j < in.size() && !(in[j] == c && (j + 1 >= in.size() || in[j + 1] != c)))
                j += in[j] == c ? 2 : 1;
            const QByteArray part = in.mid(i, j + 1 - i);
            out.text += c == '"' ? part.toLower() : part;
            i = j + 1;
        } else if ((std::isalpha(uchar(c)) || c == '_') && (i == 0 || !identChar(in[i - 1]))) {
            // SQLite's names of the connection's own and temporary schemas, and its ifnull().
            qsizetype j = i;
            while (j < in.size() && identChar(in[j]))
                ++j;
            const QByteArray word = in.mid(i, j - i);
            const QByteArray lower = word.toLower();
            // temp.t becomes pg_temp.t and main.t becomes public.t. ifnull is renamed only when a
            // ( follows it at once.
            if (j < in.size() && in[j] == '.' && (lower == "temp" || lower == "main"))
                out.text += lower == "temp" ? "pg_temp" : "public";
            else if (lower == "ifnull" && j < in.size() && in[j] == '(')
                out.text += "coalesce";
            else
                out.text += word;
            i = j;
        } else if (c == '-' && i + 1 < in.size() && in[i + 1] == '-') {
            // A comment without a line break after it runs to the end of the text.
            const qsizetype end = in.indexOf('\n', i);
            out.text += in.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? in.size() : end;
        } else if (c == ':' && i + 1 < in.size() && in[i + 1] == ':') {
            out.text += "::";
            i += 2;
        } else if (c == ':' && i + 1 < in.size() && (std::isalpha(uchar(in[i + 1]))
                                                     || in[i + 1] == '_')) {
            qsizetype j = i + 1;
            while (j < in.size() && identChar(in[j]))
                ++j;
            const QByteArray name = in.mid(i, j - i);
            auto found = std::find(out.names.begin(), out.names.end(), name);
            if (found == out.names.end()) {
                out.names.push_back(name);
                found = out.names.end() - 1;
            }
            out.text += '$' + QByteArray::number(found - out.names.begin() + 1);
            i = j;
        } else if (c == '?') {
            qsizetype j = i + 1;
            while (j < in.size() && std::isdigit(uchar(in[j])))
                ++j;
            // Trace of ?, ?3, ?: the first ? takes 1 and gives $1. ?3 gives $3 and raises the
            // count to 3, so the names list grows to 3 slots. The last ? takes 4 and gives $4.
            const int number = j > i + 1 ? in.mid(i + 1, j - i - 1).toInt() : ++positional;
            positional = qMax(positional, number);
            if (int(out.names.size()) < number)
                out.names.resize(number);
            out.text += '$' + QByteArray::number(number);
            i = j;
        } else {
            out.text += c;
            ++i;
        }
    }
    // The names given with AS, as written: the server hands them back in lower case.
    static const QRegularExpression alias(QStringLiteral("\\bAS\\s+(\\w+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The aliases are kept so that columnName() can give back a name in the case it was written
    // with.
    for (auto it = alias.globalMatch(sql); it.hasNext();)
        out.aliases << it.next().captured(1);
    return out;
}

PgStatement::PgStatement(PgConnection &connection, const QString &sql)
    : m_connection(connection), m_sql(toPgSql(sql))
{
    // The first word decides whether the statement writes; any word outside the list, such as
    // INSERT, counts as a write.
    const QString first = sql.trimmed().section(u' ', 0, 0).toUpper();
    if (first.isEmpty())
        throw LirvenaError(QStringLiteral("Пустой запрос"));
    static const QStringList reads = {
        QStringLiteral("SELECT"), QStringLiteral("VALUES"), QStringLiteral("SHOW"),
        QStringLiteral("BEGIN"), QStringLiteral("COMMIT"), QStringLiteral("ROLLBACK"),
        QStringLiteral("SAVEPOINT"), QStringLiteral("RELEASE"), QStringLiteral("SET"),
        QStringLiteral("EXPLAIN")};
    m_writes = !reads.contains(first);
    // One parameter slot for each $n in the rewritten text, numbered from 1 to match it.
    m_params.resize(m_sql.names.size());
}

PgStatement::~PgStatement()
{
    clearResult();
    PQclear(m_description);
    PGconn *conn = m_connection.connection();
    // DEALLOCATE is skipped on a lost connection or inside a failed transaction, where the server
    // refuses every command.
    if (!m_prepared.isEmpty() && PQstatus(conn) == CONNECTION_OK
        && PQtransactionStatus(conn) != PQTRANS_INERROR)
        PQclear(PQexec(conn, ("DEALLOCATE " + m_prepared).constData()));
}

int PgStatement::parameterIndex(const QByteArray &name) const
{
    const auto found = std::find(m_sql.names.begin(), m_sql.names.end(), name);
    // 1-based like the $n in the text; 0 for a name the statement does not use.
    return found == m_sql.names.end() ? 0 : int(found - m_sql.names.begin()) + 1;
}

PgStatement::Param &PgStatement::param(int index1)
{
    // Numbers run from 1, as in the $n of the text; anything outside that range throws.
    if (index1 < 1 || index1 > int(m_params.size()))
        throw LirvenaError(QStringLiteral("Номер параметра запроса %1 вне диапазона")
                               .arg(index1));
    return m_params[size_t(index1 - 1)];
}

void PgStatement::bindInt(int index1, qint64 value)
{
    Param &p = param(index1);
    p.value.resize(8);
    // Sent in binary format as a big-endian int8, the byte order the server expects.
    qToBigEndian(value, p.value.data());
    p.type = Int8Oid;
    p.format = 1;
    p.null = false;
}

void PgStatement::bindDouble(int index1, double value)
{
    Param &p = param(index1);
    quint64 bits = 0;
    // The bits of the IEEE double, sent big-endian as float8.
    std::memcpy(&bits, &value, sizeof bits);
    p.value.resize(8);
    qToBigEndian(bits, p.value.data());
    p.type = Float8Oid;
    p.format = 1;
    p.null = false;
}

void PgStatement::bindText(int index1, const QByteArray &utf8)
{
    Param &p = param(index1);
    p.value = utf8;
    // Type 0 lets the server infer the type from where the parameter stands; the bytes go as text.
    p.type = 0;
    p.format = 0;
    p.null = false;
}

void PgStatement::bindNull(int index1)
{
    Param &p = param(index1);
    // A null needs no bytes; execute() passes a null pointer for it.
    p.value.clear();
    p.type = 0;
    p.format = 0;
    p.null = true;
}

void PgStatement::clearResult()
{
    PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
    m_rows = 0;
}

void PgStatement::execute()
{
    // Any earlier result is dropped first, so cells read after this come from the new run.
    clearResult();
    const size_t count = m_params.size();
    const int n = int(count);
    std::vector<const char *> values(count);
    std::vector<int> lengths(count), formats(count);
    std::vector<Oid> types(count);
    for (size_t i = 0; i < count; ++i) {
        const Param &p = m_params[i];
        values[i] = p.null ? nullptr : p.value.constData();
        lengths[i] = int(p.value.size());
        formats[i] = p.format;
        types[i] = p.type;
    }
    PGconn *conn = m_connection.connection();
    PGresult *r = nullptr;
    // A statement run again (a loop of writes) is prepared on the server once.
    if (m_runs++ > 0 || !m_prepared.isEmpty()) {
        if (m_prepared.isEmpty() || types != m_preparedTypes) {
            // The counter is shared by all statements, so every prepared name differs within the
            // process.
            static std::atomic<int> serial = 0;
            const QByteArray name = "lirvena_" + QByteArray::number(++serial);
            PGresult *p = PQprepare(conn, name.constData(), m_sql.text.constData(), n,
                                    types.data());
            if (PQresultStatus(p) != PGRES_COMMAND_OK)
                m_connection.fail(p);
            PQclear(p);
            // The old prepared statement is dropped only after the new one exists, so a failed
            // prepare keeps the old one.
            if (!m_prepared.isEmpty())
                PQclear(PQexec(conn, ("DEALLOCATE " + m_prepared).constData()));
            m_prepared = name;
            m_preparedTypes = types;
        }
        r = PQexecPrepared(conn, m_prepared.constData(), n, values.data(), lengths.data(),
                           formats.data(), 0);
    } else {
        r = PQexecParams(conn, m_sql.text.constData(), n, types.data(), values.data(),
                         lengths.data(), formats.data(), 0);
    }
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        m_connection.fail(r);
    // Counts changes and commits before the result is kept for reading.
    m_connection.commandDone(r);
    m_result = r;
    // A command that returns no rows leaves 0, so the first step() after it returns false.
    m_rows = status == PGRES_TUPLES_OK ? PQntuples(r) : 0;
}

bool PgStatement::step()
{
    // As SQLite does, a statement stepped after its last row runs again.
    if (!m_result || m_row >= m_rows)
        execute();
    ++m_row;
    return m_row < m_rows;
}

void PgStatement::reset(bool clearBindings)
{
    // The bound values stay unless asked otherwise; clearing binds every slot to null.
    clearResult();
    if (clearBindings)
        for (int i = 1; i <= int(m_params.size()); ++i)
            bindNull(i);
}

void PgStatement::describe() const
{
    // The description is made once and kept for the life of the statement.
    if (m_description)
        return;
    auto *self = const_cast<PgStatement *>(this);
    PGconn *conn = m_connection.connection();
    std::vector<Oid> types;
    for (const Param &p : m_params)
        types.push_back(p.type);
    static std::atomic<int> serial = 0;
    const QByteArray name = "lirvena_d" + QByteArray::number(++serial);
    // Preparing under a lirvena_d name gives the result columns without running the statement. The
    // name is kept as the prepared statement, so execute() reuses it while the bound types stay
    // the same.
    PGresult *p = PQprepare(conn, name.constData(), m_sql.text.constData(), int(types.size()),
                            types.data());
    if (PQresultStatus(p) != PGRES_COMMAND_OK)
        m_connection.fail(p);
    PQclear(p);
    m_description = PQdescribePrepared(conn, name.constData());
    if (PQresultStatus(m_description) != PGRES_COMMAND_OK) {
        PGresult *failed = m_description;
        m_description = nullptr;
        m_connection.fail(failed);
    }
    if (!self->m_prepared.isEmpty())
        PQclear(PQexec(conn, ("DEALLOCATE " + m_prepared).constData()));
    self->m_prepared = name;
    self->m_preparedTypes = types;
}

int PgStatement::columnCount() const
{
    if (m_result)
        return PQnfields(m_result);
    describe();
    return PQnfields(m_description);
}

QString PgStatement::columnName(int i) const
{
    if (!m_result)
        describe();
    // The server gives unquoted names in lower case. An AS alias comes back as written in the SQL,
    // then a schema column's own spelling, else the server's name.
    const QString name = QString::fromUtf8(PQfname(m_result ? m_result : m_description, i));
    for (const QString &alias : m_sql.aliases)
        if (alias.compare(name, Qt::CaseInsensitive) == 0)
            return alias;
    if (const ColumnDef *column = Schema::columnByName(name))
        return column->name;
    return name;
}

unsigned PgStatement::columnType(int i) const
{
    if (!m_result)
        describe();
    return PQftype(m_result ? m_result : m_description, i);
}

QByteArray PgStatement::declaredType(int i) const
{
    // Integer types read as BIGINT, floating and numeric types as no declared type, and every
    // other type as TEXT.
    switch (columnType(i)) {
    case Int8Oid:
    case Int4Oid:
    case Int2Oid: return QByteArrayLiteral("BIGINT");
    case Float4Oid:
    case Float8Oid:
    case NumericOid: return {};
    default: return QByteArrayLiteral("TEXT");
    }
}

const char *PgStatement::cell(int i) const
{
    // The result is in text format, so this is the value's text as the server prints it.
    return PQgetvalue(m_result, m_row, i);
}

int PgStatement::cellLength(int i) const
{
    return PQgetlength(m_result, m_row, i);
}

CellType PgStatement::type(int i) const
{
    if (PQgetisnull(m_result, m_row, i))
        return CellType::Null;
    switch (PQftype(m_result, i)) {
    case BoolOid:
    case Int8Oid:
    case Int4Oid:
    case Int2Oid:
    case OidOid: return CellType::Integer;
    case Float4Oid:
    case Float8Oid: return CellType::Real;
    case NumericOid:
        // A sum of whole numbers is whole; an average may not be.
        return std::strpbrk(cell(i), ".eEN") ? CellType::Real : CellType::Integer;
    case ByteaOid: return CellType::Blob;
    default: return CellType::Text;
    }
}

// A null reads as 0, and a bool reads as 1 or 0.
qint64 PgStatement::int64(int i) const
{
    if (PQgetisnull(m_result, m_row, i))
        return 0;
    const char *p = cell(i);
    if (PQftype(m_result, i) == BoolOid)
        return *p == 't' ? 1 : 0;
    bool ok = false;
    const qint64 v = QByteArray::fromRawData(p, cellLength(i)).toLongLong(&ok);
    if (ok)
        return v;
    // Text that is not a plain integer, such as 12.0000 from a numeric, is read as a double and
    // cut to 12. 9.2e18 is just under the 64-bit limit of about 9.223e18.
    const double d = std::strtod(p, nullptr);
    // A numeric past the limit throws. Any other type past it, or not finite, reads as 0.
    if (PQftype(m_result, i) == NumericOid && !(std::fabs(d) < 9.2e18))
        throw NumberOverflow(overflowText(m_connection.serverName()));
    return std::isfinite(d) && std::fabs(d) < 9.2e18 ? qint64(d) : 0;
}

double PgStatement::real(int i) const
{
    if (PQgetisnull(m_result, m_row, i))
        return 0;
    return std::strtod(cell(i), nullptr);
}

QString PgStatement::text(int i) const
{
    if (PQgetisnull(m_result, m_row, i))
        return {};
    // A bool reads as 1 or 0 rather than the server's t or f.
    if (PQftype(m_result, i) == BoolOid)
        return QString::number(int64(i));
    return QString::fromUtf8(cell(i), cellLength(i));
}

QByteArray PgStatement::blob(int i) const
{
    size_t length = 0;
    // The text form of bytea is unescaped into its bytes, and libpq's buffer is freed after
    // copying.
    unsigned char *bytes
        = PQunescapeBytea(reinterpret_cast<const unsigned char *>(cell(i)), &length);
    const QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(length));
    PQfreemem(bytes);
    return out;
}

bool PgStatement::julianDay(int i, qint64 *jd) const
{
    // False for a null cell or for text that Dates cannot read as a date.
    return !PQgetisnull(m_result, m_row, i) && Dates::julianFromSql(cell(i), cellLength(i), jd);
}

Currency PgStatement::currency(int i) const
{
    switch (type(i)) {
    case CellType::Null: return Currency();
    // An integer cell holds ten-thousandths already and is taken as it stands.
    case CellType::Integer: return Currency::fromRaw(int64(i));
    case CellType::Real: {
        // An average or a division of ten-thousandths: rounded, halves to even, never cut.
        const double v = std::nearbyint(real(i));
        if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18)
            throw NumberOverflow(overflowText(m_connection.serverName()));
        return Currency::fromRaw(qint64(v));
    }
    case CellType::Text:
    case CellType::Blob: break;
    }
    // Text and binary cells are not money; the error names the column and quotes the cell's text.
    throw LirvenaError(notMoneyText(columnName(i), text(i)));
}

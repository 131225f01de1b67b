#pragma once
// One worksheet written as an .xlsx file with libxlsxwriter: texts, numbers with a number
// format and real dates. The reports and the lists both write through it, so the two give
// the same kind of book. Nothing is written onto the books, and the target appears only
// whole: the book is written beside it and renamed over it by save().
#include <QDate>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

class XlsxBook
{
public:
    enum class Look { Plain, Title, Subtitle, Header, Total };

    // Refuses a target on the books (OutputGuard) and reserves a temporary file beside it;
    // both throw LirvenaError with one Russian line.
    explicit XlsxBook(const QString &path);
    ~XlsxBook();
    XlsxBook(const XlsxBook &) = delete;
    XlsxBook &operator=(const XlsxBook &) = delete;

    void writeText(int row, int column, const QString &text, Look look = Look::Plain);
    // numberFormat in Excel's codes: "0.00", "#,##0.00" (grouped as the reader's locale
    // groups), "0"; empty for the general one.
    void writeNumber(int row, int column, double value, const QString &numberFormat,
                     Look look = Look::Plain);
    // A date as Excel's date serial shown as dd.mm.yyyy; one before 1900 is written as text.
    void writeDate(int row, int column, const QDate &date, Look look = Look::Plain);
    // Columns get the width their widest cell needs (titles aside), so no number shows as
    // ####; freezes the rows above firstDataRow when it is given.
    void freezeRows(int firstDataRow);
    // Writes the book and renames it over the target; throws LirvenaError.
    void save();

private:
    lxw_format *format(Look look, const QString &numberFormat);
    void widen(int column, int chars, Look look);

    QString m_path;
    QString m_temp;
    QByteArray m_tempName;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    QHash<QString, lxw_format *> m_formats;
    std::vector<int> m_widths;
    bool m_saved = false;
};

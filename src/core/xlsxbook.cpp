/*
 * Writes one worksheet through libxlsxwriter into a temporary file reserved beside the target, and
 * save() renames that file over the target. The constructor checks the target with OutputGuard,
 * reserves the name and opens the workbook. writeText, writeNumber and writeDate put cells and,
 * through widen(), record each column's widest content in m_widths. save() turns those widths into
 * column widths, closes the workbook and renames it. Formats are made on first use and cached per
 * look and number format. A book destroyed without save() closes the workbook and removes its
 * temporary file.
 */
#include "xlsxbook.h"

#include "error.h"
#include "outputguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace {

QString writeError(const QString &path, const QString &why)
{
    return QStringLiteral("Не удалось записать файл %1: %2").arg(path, why);
}

} // namespace

XlsxBook::XlsxBook(const QString &path) : m_path(path)
{
    OutputGuard::refuse(path);
    // The name is reserved beside the target, so the rename stays on one file system.
    const QFileInfo info(path);
    // For a target "report.xlsx" the name is ".report.xlsx." followed by six characters that
    // QTemporaryFile picks in place of the X's.
    QTemporaryFile reserve(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX")
                                                           .arg(info.fileName())));
    // The file must outlive reserve: libxlsxwriter opens it by name later, and the destructor or
    // save() removes it.
    reserve.setAutoRemove(false);
    if (!reserve.open())
        throw LirvenaError(writeError(path, reserve.errorString()));
    m_temp = reserve.fileName();
    reserve.close();
    // Kept as a member because the same encoded bytes are passed to workbook_new here and to
    // std::rename in save().
    m_tempName = QFile::encodeName(m_temp);
    m_book = workbook_new(m_tempName.constData());
    if (m_book)
        m_sheet = workbook_add_worksheet(m_book, "Лист1"); // the tab's name, as in Russian Excel
    // A throwing constructor runs no destructor, so the reserved file is removed here by hand.
    if (!m_book || !m_sheet) {
        QFile::remove(m_temp);
        throw LirvenaError(writeError(path, QStringLiteral("не хватает памяти")));
    }
}

XlsxBook::~XlsxBook()
{
    // save() sets m_saved and clears m_book before it closes the workbook, so a book is never
    // closed twice, even after a failed save.
    if (!m_saved && m_book) {
        workbook_close(m_book);
        QFile::remove(m_temp);
    }
}

lxw_format *XlsxBook::format(Look look, const QString &numberFormat)
{
    // The key joins the look's number with the format: Look::Header with "0.00" gives "3|0.00".
    const QString key = QString::number(int(look)) + u'|' + numberFormat;
    if (lxw_format *f = m_formats.value(key))
        return f;
    // A plain cell with the general format uses libxlsxwriter's default, nullptr; it is not
    // cached, so this test runs on every call.
    if (look == Look::Plain && numberFormat.isEmpty())
        return nullptr;
    lxw_format *f = workbook_add_format(m_book);
    switch (look) {
    case Look::Plain:
        break;
    case Look::Title:
        format_set_bold(f);
        format_set_font_size(f, 14);
        break;
    case Look::Subtitle:
        format_set_bold(f);
        break;
    case Look::Header:
        format_set_bold(f);
        format_set_text_wrap(f);
        format_set_align(f, LXW_ALIGN_CENTER);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_bg_color(f, 0xD3D3D3);
        format_set_border(f, LXW_BORDER_THIN);
        break;
    case Look::Total:
        format_set_bold(f);
        format_set_top(f, LXW_BORDER_THIN);
        break;
    }
    if (!numberFormat.isEmpty())
        format_set_num_format(f, numberFormat.toUtf8().constData());
    m_formats.insert(key, f);
    return f;
}

void XlsxBook::widen(int column, int chars, Look look)
{
    if (look == Look::Title || look == Look::Subtitle)
        return; // titles run over the empty cells beside them
    // New columns start at width 0, and save() leaves columns still at 0 at the sheet's default
    // width.
    if (column >= int(m_widths.size()))
        m_widths.resize(column + 1, 0);
    m_widths[column] = qMax(m_widths[column], chars);
}

void XlsxBook::writeText(int row, int column, const QString &text, Look look)
{
    // Only an empty plain cell is skipped; an empty cell with a look is still written, so its
    // bold, background or border shows.
    if (text.isEmpty() && look == Look::Plain)
        return;
    worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column),
                           text.toUtf8().constData(), format(look, {}));
    // Width is measured per line of multi-line text. Header cells wrap, so their width is capped
    // at 30 characters.
    int longest = 0;
    for (const QString &line : text.split(u'\n'))
        longest = qMax(longest, int(line.size()));
    widen(column, look == Look::Header ? qMin(longest, 30) : longest, look);
}

void XlsxBook::writeNumber(int row, int column, double value, const QString &numberFormat,
                           Look look)
{
    worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(column), value,
                           format(look, numberFormat));
    // Digits, sign, separator and the group separators of a "#,##0" format.
    const int digits = QString::number(qint64(value < 0 ? -value : value)).size();
    const int decimals = numberFormat.contains(u'.')
                             ? int(numberFormat.size() - numberFormat.indexOf(u'.') - 1)
                             : (numberFormat.isEmpty() ? 4 : 0);
    const int groups = numberFormat.contains(u',') ? (digits - 1) / 3 : 0;
    widen(column, digits + groups + decimals + 2, look);
}

void XlsxBook::writeDate(int row, int column, const QDate &date, Look look)
{
    if (!date.isValid())
        return;
    // Dates outside the range Excel's date serial covers become dd.MM.yyyy text and get that
    // text's width.
    if (date.year() < 1900 || date.year() > 9999) {
        writeText(row, column, date.toString(QStringLiteral("dd.MM.yyyy")), look);
        return;
    }
    lxw_datetime dt{date.year(), date.month(), date.day(), 0, 0, 0};
    worksheet_write_datetime(m_sheet, lxw_row_t(row), lxw_col_t(column), &dt,
                             format(look, QStringLiteral("dd.mm.yyyy")));
    widen(column, 10, look);
}

void XlsxBook::freezeRows(int firstDataRow)
{
    // A firstDataRow of 0 or less freezes nothing.
    if (firstDataRow > 0)
        worksheet_freeze_panes(m_sheet, lxw_row_t(firstDataRow), 0);
}

void XlsxBook::save()
{
    // Each recorded width is capped at 80 characters and gets 2 more: a widest cell of 12
    // characters gives a column of 14.
    for (int c = 0; c < int(m_widths.size()); ++c) {
        if (m_widths[c] > 0)
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c),
                                 qMin(m_widths[c], 80) + 2.0, nullptr);
    }
    m_saved = true;
    const lxw_error err = workbook_close(m_book);
    m_book = nullptr;
    // On failure only the temporary file is removed; the target has not been touched yet.
    if (err != LXW_NO_ERROR) {
        QFile::remove(m_temp);
        throw LirvenaError(writeError(m_path, err == LXW_ERROR_CREATING_XLSX_FILE
                                                  ? QStringLiteral("файл не создается")
                                                  : QString::fromUtf8(lxw_strerror(err))));
    }
    if (std::rename(m_tempName.constData(), QFile::encodeName(m_path).constData()) != 0) {
        // errno is read before QFile::remove, which could change it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(m_temp);
        throw LirvenaError(writeError(m_path, why));
    }
}

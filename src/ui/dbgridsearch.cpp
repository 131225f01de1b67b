/*
 * Type-ahead search: printable keys build a prefix, and the grid moves the dataset to the first
 * row whose value in the current column starts with it. The caller hands searchKey one key at a
 * time and learns whether it was used. locatePrefix does the matching, and clearSearch drops the
 * text. Every change of the text emits searchTextChanged.
 */
#include "dbgrid.h"
#include "dbgridparts.h"

#include "db/dataset.h"

#include <QApplication>

// ---- Incremental search ----------------------------------------------------------------------

void DBGrid::setIncrementalSearch(bool on)
{
    m_incSearch = on;
    clearSearch();
    const EditTriggers base = DoubleClicked | EditKeyPressed;
    // With search on, AnyKeyPressed is left out, so typing searches instead of opening an editor;
    // the frozen overlay gets the same triggers.
    setEditTriggers(on ? base : base | AnyKeyPressed);
    if (m_frozen)
        m_frozen->setEditTriggers(editTriggers());
}

void DBGrid::clearSearch()
{
    m_searchTimer.stop();
    if (m_searchText.isEmpty())
        return;
    m_searchText.clear();
    Q_EMIT searchTextChanged(m_searchText);
}

bool DBGrid::searchKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Returning false passes Escape on when no search is pending.
        if (m_searchText.isEmpty())
            return false;
        clearSearch();
        return true;
    }
    if (event->key() == Qt::Key_Backspace) {
        if (m_searchText.isEmpty())
            return false;
        QString shorter = m_searchText;
        shorter.chop(1);
        // When the last character is removed nothing is located, and the current row stays.
        if (!shorter.isEmpty())
            locatePrefix(shorter);
        m_searchText = shorter;
        Q_EMIT searchTextChanged(m_searchText);
        if (!m_searchText.isEmpty())
            m_searchTimer.start();
        return true;
    }
    // Shortcuts with Ctrl, Alt or Meta are not search input.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.isPrint();
        }))
        return false;
    if (!m_dataset || !m_dataset->isOpen() || m_dataset->isEmpty())
        return false;
    const QString candidate = m_searchText + text;
    // A character that matches nothing is not added: after "ab" has matched, an "x" with no "abx"
    // row beeps and keeps "ab".
    if (locatePrefix(candidate)) {
        m_searchText = candidate;
        Q_EMIT searchTextChanged(m_searchText);
    } else {
        QApplication::beep();
    }
    m_searchTimer.start();
    return true;
}

bool DBGrid::locatePrefix(const QString &prefix)
{
    // The search uses the current cell's column, or the first visible column when no cell is
    // current.
    const int column = currentIndex().isValid() ? currentIndex().column() : firstVisibleColumn();
    const QString field = fieldOfColumn(column);
    const int f = m_dataset->fieldIndex(field);
    if (f < 0)
        return false;
    bool found = false;
    // The flag marks the row moves as the search's own; it is cleared after the catch, so an error
    // leaves it false too.
    m_searching = true;
    try {
        if (m_dataset->field(f).type == FieldType::Text) {
            found = m_dataset->locate(field, prefix, true);
        } else {
            // Numbers and dates are matched on the text the cell shows.
            for (int r = 0; r < m_dataset->rowCount(); ++r) {
                // The first row in dataset order wins, ignoring case.
                if (m_dataset->displayText(r, f).startsWith(prefix, Qt::CaseInsensitive)) {
                    m_dataset->setCurrentRow(r);
                    found = true;
                    break;
                }
            }
        }
    } catch (const LirvenaError &e) {
        reportError(e.message());
    }
    m_searching = false;
    return found;
}

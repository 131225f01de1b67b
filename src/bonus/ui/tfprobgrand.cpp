/*
 * Builds the bonus-preview window and its helper widgets. BonusListPanel shows a BonusTableModel
 * with totals, a "changed only" filter and CSV or PDF export through a Report. TFProbGrand parses
 * six settings into BonusRuns::preview, then lists and shows the new run through fillRunChoice and
 * showRun. m_shown holds the run on screen, and 0 means none. commitShown, explainSelected and
 * openComparison all act on m_shown. Every model reset refits the list and re-explains the
 * selected client in an ExplanationPanel, which TFPointsExplanation also uses for today's points.
 * TFBonusCompare puts two runs, or a run and the current points, in a second list.
 */
#include "tfprobgrand.h"

#include "bonus/bonustablemodel.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/prompter.h"
#include "core/workprogress.h"
#include "data/dmn.h"
#include "db/database.h"
#include "db/dataset.h"
#include "report/report.h"
#include "report/reporttemplates.h"
#include "ui/filedialogs.h"
#include "ui/windowplacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Formats a setting's raw value with one fixed call, so the edit boxes, the run line and the
// approval prompt all print settings the same way.
QString settingText(Currency c)
{
    return BonusRuns::exactText(c.raw(), 4, 0, u',', false);
}

// Builds the run label, for example run 7, committed, with note "тест" gives "№ 7 от <created>,
// утвержден — тест". The suffixes are added only for a committed kind and a non-empty note.
QString runText(const BonusRuns::RunInfo &r)
{
    QString text = QStringLiteral("№ %1 от %2")
                       .arg(r.id)
                       .arg(r.created.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    if (r.kind == BonusRuns::CommittedKind)
        text += QStringLiteral(", утвержден");
    if (!r.note.isEmpty())
        text += QStringLiteral(" — ") + r.note;
    return text;
}

QString settingsLine(const BonusSettings &s)
{
    QStringList parts;
    // The six settings are taken by index in the order of settingKeys, the same indices
    // TFProbGrand uses for its six edit boxes.
    for (int i = 0; i < 6; ++i)
        parts << QStringLiteral("%1: %2").arg(BonusRuns::settingTitle(BonusRuns::settingKeys()[i]),
                                              settingText(BonusRuns::setting(s, i)));
    return parts.join(QStringLiteral("; "));
}

QString firmName(Database &db)
{
    // Takes the first Firm row in rowid order. It is used only as the "Firm" variable of the
    // printout.
    return db.scalar(QStringLiteral("SELECT Name FROM Firm ORDER BY rowid LIMIT 1")).toString();
}

} // namespace

// ---- BonusListPanel ----------------------------------------------------------------------------

BonusListPanel::BonusListPanel(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The model is owned by the panel. Every model reset refits the columns and recounts the
    // totals through the connection below.
    m_model = new BonusTableModel(this);
    m_view = new QTableView(this);
    m_view->setModel(m_model);
    m_view->setSortingEnabled(true);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 8);
    m_view->horizontalHeader()->setSortIndicatorShown(true);
    // Header titles wrap at spaces, which is why fitColumns measures each title word separately
    // and reserves two lines of header height.
    m_view->horizontalHeader()->setDefaultAlignment(
        Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    m_view->setTextElideMode(Qt::ElideNone);
    layout->addWidget(m_view, 1);
    m_totals = new QLabel(this);
    m_totals->setWordWrap(true);
    m_totals->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_totals);
    auto *row = new QHBoxLayout;
    m_changedOnly = new QCheckBox(QStringLiteral("только изменившиеся"), this);
    m_csv = new QPushButton(QStringLiteral("CSV…"), this);
    m_pdf = new QPushButton(QStringLiteral("PDF…"), this);
    row->addWidget(m_changedOnly);
    row->addStretch();
    row->addWidget(m_csv);
    row->addWidget(m_pdf);
    layout->addLayout(row);

    // The default asks for a save path in a dialog titled by the current template. The member can
    // be replaced; an empty answer means cancel.
    askPath = [this](const QString &suffix, const QString &filter) {
        return FileDialogs::askSavePath(this, QStringLiteral("Сохранить список"),
                                        ReportTemplates::title(m_template), suffix, filter);
    };
    // The filter changes which rows are shown, so the totals line is rebuilt right after it.
    connect(m_changedOnly, &QCheckBox::toggled, this, [this](bool on) {
        m_model->setChangedOnly(on);
        refreshTotals();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        fitColumns();
        refreshTotals();
    });
    connect(m_csv, &QPushButton::clicked, this, [this] {
        const QString path = askPath(QStringLiteral(".csv"), QStringLiteral("CSV (*.csv)"));
        // An empty path means the user cancelled, and nothing is written.
        if (!path.isEmpty())
            writeCsv(path);
    });
    connect(m_pdf, &QPushButton::clicked, this, [this] {
        const QString path = askPath(QStringLiteral(".pdf"), QStringLiteral("PDF (*.pdf)"));
        if (!path.isEmpty())
            writePdf(path);
    });
}

void BonusListPanel::fitColumns()
{
    // Sized by the widest value of all rows, not the rows on screen; titles wrap by words.
    const QFontMetrics cells(m_view->font());
    QFont bold = m_view->horizontalHeader()->font();
    bold.setBold(true);
    const QFontMetrics titles(bold);
    // Adds the focus-frame margin on both sides plus 12 px of padding. For example, a margin of 1
    // gives a gap of 14.
    const int gap = 2 * m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        int width = cells.horizontalAdvance(m_model->widestText(c));
        // Each title word is measured in bold because the header wraps by words. The column must
        // fit the longest word plus 14 px for the sort arrow.
        for (const QString &word : m_model->columns()[size_t(c)].title.split(u' '))
            width = std::max(width, titles.horizontalAdvance(word) + 14);  // the sort arrow
        // Widths are capped at 400 px. For example, widest cell 150, longest word 90+14=104, and
        // gap 14 gives 164.
        m_view->setColumnWidth(c, std::min(width + gap, 400));
    }
    // Leaves room for a title wrapped onto two lines.
    m_view->horizontalHeader()->setMinimumHeight(2 * titles.height() + 8);
}

void BonusListPanel::refreshTotals()
{
    // totals has one optional entry per column. Columns without a sum are empty and are left out
    // of the line.
    const auto totals = m_model->totals();
    QStringList parts;
    parts << QStringLiteral("Клиентов: %1").arg(m_model->rowCount());
    for (int c = 0; c < int(totals.size()); ++c)
        if (totals[size_t(c)])
            parts << QStringLiteral("%1: %2").arg(m_model->columns()[size_t(c)].title,
                                                  BonusTableModel::numberText(*totals[size_t(c)]));
    m_totals->setText(QStringLiteral("Итого. ") + parts.join(QStringLiteral("; ")));
}

bool BonusListPanel::writeCsv(const QString &path)
{
    return write(path, false);
}

bool BonusListPanel::writePdf(const QString &path)
{
    return write(path, true);
}

// Copies the model's shown rows, in shown order, into an in-memory report source with one field
// per column. The template and variables come from setPrintout and firm. WorkStopped returns false
// without a message. Other LirvenaErrors are shown and return false.
bool BonusListPanel::write(const QString &path, bool pdf)
{
    try {
        QStringList fields;
        for (const auto &c : m_model->columns())
            fields << c.field;
        auto rows = std::make_shared<MemorySource>(fields);
        for (int r = 0; r < m_model->rowCount(); ++r) {
            const BonusTableModel::Row &row = m_model->shownRow(r);
            std::vector<ReportValue> values;
            // row.numbers holds only the numeric columns, in column order. Code, text and mark
            // columns take their values from named members and consume no slot. For example, with
            // columns Code, Text, N1, Mark, N2, N1 reads numbers[0] and N2 reads numbers[1].
            int slot = 0;
            for (const auto &c : m_model->columns()) {
                switch (c.kind) {
                case BonusTableModel::Kind::Code: values.push_back(ReportValue::integer(row.code)); break;
                case BonusTableModel::Kind::Text: values.push_back(ReportValue::text(row.name)); break;
                case BonusTableModel::Kind::Mark: values.push_back(ReportValue::text(row.mark)); break;
                default: {
                    const auto &v = row.numbers[size_t(slot++)];
                    // A missing number becomes a default ReportValue rather than zero.
                    values.push_back(v ? ReportValue::decimal(*v) : ReportValue());
                }
                }
            }
            rows->addRow(std::move(values));
        }
        Report report;
        report.loadTemplate(ReportTemplates::xml(m_template), m_template);
        report.setVariable(QStringLiteral("Firm"), ReportValue::text(firm));
        report.setVariable(QStringLiteral("Title"), ReportValue::text(m_title));
        report.setVariable(QStringLiteral("Subtitle"), ReportValue::text(m_subtitle));
        report.setDataSource(QStringLiteral("Rows"), rows);
        // The report is prepared only after the template, the variables and the data source are
        // all set, and before either export.
        report.prepare();
        if (pdf)
            report.exportPdf(path);
        else
            report.exportCsv(path);
        return true;
    } catch (const WorkStopped &) {
        return false;
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return false;
    }
}

// ---- TFBonusCompare ----------------------------------------------------------------------------

TFBonusCompare::TFBonusCompare(Database &db, QWidget *parent) : QDialog(parent), m_db(db)
{
    setWindowTitle(QStringLiteral("Сравнение расчетов премиальных"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_a = new QComboBox(this);
    m_b = new QComboBox(this);
    // Both boxes widen to their longest run label.
    for (QComboBox *c : {m_a, m_b})
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    form->addRow(QStringLiteral("A:"), m_a);
    form->addRow(QStringLiteral("B:"), m_b);
    layout->addLayout(form);
    m_show = new QPushButton(QStringLiteral("Сравнить"), this);
    auto *row = new QHBoxLayout;
    row->addWidget(m_show);
    row->addStretch();
    layout->addLayout(row);
    m_header = new QLabel(this);
    m_header->setWordWrap(true);
    layout->addWidget(m_header);
    m_list = new BonusListPanel(this);
    layout->addWidget(m_list, 1);
    connect(m_show, &QPushButton::clicked, this, &TFBonusCompare::compareNow);
    resize(900, 600);
}

void TFBonusCompare::fillChoices(qint64 selectA, qint64 selectB)
{
    for (QComboBox *c : {m_a, m_b}) {
        c->clear();
        // Item data 0 stands for the current points in the books. compareNow turns it into a Side
        // with current set.
        c->addItem(QStringLiteral("Текущие баллы"), qint64(0));
        for (const BonusRuns::RunInfo &r : BonusRuns::runs(m_db))
            c->addItem(QStringLiteral("Расчет ") + runText(r), r.id);
    }
    // findData gives -1 for an id that is not listed, and max turns that into index 0, the current
    // points.
    m_a->setCurrentIndex(std::max(0, m_a->findData(selectA)));
    m_b->setCurrentIndex(std::max(0, m_b->findData(selectB)));
}

void TFBonusCompare::compareNow()
{
    // Maps a combo's item data to a comparison side. 0 means the current points, and any other
    // value is a run id.
    const auto side = [](QComboBox *c) {
        BonusRuns::Side s;
        const qint64 id = c->currentData().toLongLong();
        s.current = id == 0;
        s.run = id;
        return s;
    };
    try {
        // The firm name is re-read on each comparison so the printout heading is current.
        m_list->firm = firmName(m_db);
        const BonusRuns::Comparison c = BonusRuns::compare(m_db, side(m_a), side(m_b));
        m_list->model()->showComparison(c);
        const QString header = QStringLiteral("A — %1; B — %2").arg(c.titleA, c.titleB);
        m_header->setText(header);
        // The comparison header doubles as the printout subtitle under the RBonusCompare template.
        m_list->setPrintout(QStringLiteral("RBonusCompare"),
                            QStringLiteral("Сравнение расчетов премиальных"), header);
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
    }
}

// ---- TFProbGrand -------------------------------------------------------------------------------

TFProbGrand::TFProbGrand(QWidget *parent) : LirvenaWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Пробный расчет премиальных"));
    auto *layout = new QVBoxLayout(this);

    auto *settings = new QGroupBox(QStringLiteral("Настройки пробного расчета"), this);
    auto *grid = new QGridLayout(settings);
    // The six boxes go into a grid with three rows and two label-and-box column pairs. Row is i%3
    // and the pair is i/3, so i=4 lands in row 1 with its label in column 2 and its box in column
    // 3.
    for (int i = 0; i < 6; ++i) {
        const QString key = BonusRuns::settingKeys()[i];
        auto *label = new QLabel(BonusRuns::settingTitle(key), settings);
        m_settings[i] = new QLineEdit(settings);
        // The setting key becomes the box's object name, so a box can be found by key.
        m_settings[i]->setObjectName(key);
        m_settings[i]->setAlignment(Qt::AlignRight);
        // Sized to hold a sample value with a thousand-million integer part and four decimals,
        // plus 12 px.
        m_settings[i]->setMinimumWidth(m_settings[i]->fontMetrics().horizontalAdvance(
                                           QStringLiteral("1 000 000 000,0000"))
                                       + 12);
        label->setBuddy(m_settings[i]);
        grid->addWidget(label, i % 3, (i / 3) * 2);
        grid->addWidget(m_settings[i], i % 3, (i / 3) * 2 + 1);
    }
    auto *noteLabel = new QLabel(QStringLiteral("Примечание"), settings);
    m_note = new QLineEdit(settings);
    m_note->setMaxLength(100);
    grid->addWidget(noteLabel, 3, 0);
    // The note spans columns 1 to 3, under both settings pairs.
    grid->addWidget(m_note, 3, 1, 1, 3);
    auto *fromConfig = new QPushButton(QStringLiteral("Из настроек программы"), settings);
    m_calculate = new QPushButton(QStringLiteral("Рассчитать"), settings);
    m_calculate->setDefault(true);
    grid->addWidget(fromConfig, 0, 4);
    grid->addWidget(m_calculate, 1, 4);
    // Column 5 is empty and takes all spare width, keeping the boxes and buttons at the left.
    grid->setColumnStretch(5, 1);
    layout->addWidget(settings);

    auto *runRow = new QHBoxLayout;
    runRow->addWidget(new QLabel(QStringLiteral("Расчет:"), this));
    m_runs = new QComboBox(this);
    m_runs->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    runRow->addWidget(m_runs);
    m_compare = new QPushButton(QStringLiteral("Сравнить с…"), this);
    m_commit = new QPushButton(QStringLiteral("Утвердить"), this);
    runRow->addStretch();
    runRow->addWidget(m_compare);
    runRow->addWidget(m_commit);
    layout->addLayout(runRow);
    m_runInfo = new QLabel(this);
    m_runInfo->setWordWrap(true);
    layout->addWidget(m_runInfo);

    auto *split = new QSplitter(Qt::Horizontal, this);
    m_list = new BonusListPanel(split);
    m_explanation = new ExplanationPanel(split);
    split->addWidget(m_list);
    split->addWidget(m_explanation);
    // The list takes any extra width, and the explanation keeps its size.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({920, 330});
    layout->addWidget(split, 1);

    connect(fromConfig, &QPushButton::clicked, this, &TFProbGrand::presetFromConfig);
    connect(m_calculate, &QPushButton::clicked, this, &TFProbGrand::calculate);
    connect(m_commit, &QPushButton::clicked, this, &TFProbGrand::commitShown);
    connect(m_compare, &QPushButton::clicked, this, &TFProbGrand::openComparison);
    // activated fires only on a user's choice, so the programmatic index changes in fillRunChoice
    // and showRun do not reload the run.
    connect(m_runs, &QComboBox::activated, this,
            [this](int index) { showRun(m_runs->itemData(index).toLongLong()); });
    // A new current row, a model reset and the contributors checkbox all rebuild the explanation
    // of the selected client.
    connect(m_list->view()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFProbGrand::explainSelected);
    connect(m_list->model(), &QAbstractItemModel::modelReset, this, &TFProbGrand::explainSelected);
    connect(m_explanation, &ExplanationPanel::contributorsWanted, this,
            &TFProbGrand::explainSelected);
    resize(1260, 720);
}

Database *TFProbGrand::db() const
{
    // Null until setDataModule is called. Every action checks it and does nothing without a
    // database.
    return m_dmn ? &m_dmn->db() : nullptr;
}

void TFProbGrand::showEvent(QShowEvent *event)
{
    // Each time the window is shown, the boxes are reloaded from the program's settings, which
    // overwrites any typed values. The run list is refilled and m_shown is shown again; on the
    // first show that is 0, meaning the first listed run.
    LirvenaWidget::showEvent(event);
    presetFromConfig();
    fillRunChoice(m_shown);
    showRun(m_shown);
}

void TFProbGrand::presetFromConfig()
{
    if (!db())
        return;
    try {
        const BonusSettings s = BonusSettings::read(*db());
        for (int i = 0; i < 6; ++i)
            m_settings[i]->setText(settingText(BonusRuns::setting(s, i)));
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
    }
}

void TFProbGrand::fillRunChoice(qint64 select)
{
    // The list is cleared even without a database, so stale runs never stay.
    m_runs->clear();
    if (!db())
        return;
    try {
        for (const BonusRuns::RunInfo &r : BonusRuns::runs(*db()))
            m_runs->addItem(runText(r), r.id);
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
    }
    const int at = m_runs->findData(select);
    // Picks the requested run if listed, otherwise the first item, and no item when the list is
    // empty.
    m_runs->setCurrentIndex(at >= 0 ? at : (m_runs->count() > 0 ? 0 : -1));
}

void TFProbGrand::showRun(qint64 id)
{
    if (!db())
        return;
    // Id 0 is replaced by the first listed run. It stays 0 only when there are no runs.
    if (id == 0 && m_runs->count() > 0)
        id = m_runs->itemData(0).toLongLong();
    // m_shown is cleared and the list emptied before loading. If any later step throws, m_shown
    // stays 0, so commitShown and explainSelected do nothing for a half-loaded run.
    m_shown = 0;
    m_list->model()->clear();
    m_runInfo->clear();
    if (id == 0) {
        m_runInfo->setText(QStringLiteral("Пробных расчетов еще нет: задайте настройки и "
                                          "нажмите «Рассчитать»."));
        m_commit->setEnabled(false);
        return;
    }
    try {
        const BonusRuns::RunInfo info = BonusRuns::runOrThrow(*db(), id);
        m_list->firm = firmName(*db());
        m_list->model()->showRun(*db(), id);
        // m_shown is set only after the run's lines are loaded into the model.
        m_shown = id;
        const QString settings = settingsLine(info.settings);
        m_runInfo->setText(QStringLiteral("Расчет %1. %2").arg(runText(info), settings));
        m_list->setPrintout(QStringLiteral("RBonusRun"),
                            QStringLiteral("Пробный расчет премиальных"),
                            QStringLiteral("Расчет %1. %2").arg(runText(info), settings));
        // Only a preview run can be approved. Other kinds leave the button disabled.
        m_commit->setEnabled(info.kind == BonusRuns::PreviewKind);
        // Keeps the combo in step when the shown id did not come from the user's choice, for
        // example after id 0 was replaced.
        const int at = m_runs->findData(id);
        if (at >= 0)
            m_runs->setCurrentIndex(at);
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
    }
}

bool TFProbGrand::calculate()
{
    if (!db())
        return false;
    // Nothing starts while LongOperation refuses, for example while another long operation is
    // running.
    if (LongOperation::refusedWithMessage())
        return false;
    BonusSettings settings;
    // Every box is parsed before any calculation. The first bad box gets a warning, focus and a
    // full selection, and the method returns false without computing anything.
    for (int i = 0; i < 6; ++i) {
        try {
            BonusRuns::setSetting(settings, i,
                                  BonusRuns::parseSetting(BonusRuns::settingKeys()[i],
                                                          m_settings[i]->text()));
        } catch (const LirvenaError &e) {
            Prompter::instance().warn(e.message());
            m_settings[i]->setFocus();
            m_settings[i]->selectAll();
            return false;
        }
    }
    qint64 id = 0;
    try {
        // The busy marker lives exactly as long as the preview call.
        LongOperation busy(QStringLiteral("пробный расчет премиальных"));
        // With no factory set, the preview runs with a null progress pointer.
        std::unique_ptr<WorkProgress> progress = m_progress ? m_progress() : nullptr;
        id = BonusRuns::preview(*db(), settings, m_note->text().trimmed(), progress.get());
    } catch (const WorkStopped &) {
        return false;
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return false;
    }
    // The new run is listed and selected first, then shown.
    fillRunChoice(id);
    showRun(id);
    return true;
}

bool TFProbGrand::commitShown()
{
    // Approval needs a run on screen.
    if (!db() || m_shown == 0)
        return false;
    if (LongOperation::refusedWithMessage())
        return false;
    try {
        // The prompt compares the settings now in the program with those stored in the run, one
        // line per setting as "now → after".
        const BonusRuns::RunInfo info = BonusRuns::runOrThrow(*db(), m_shown);
        const BonusSettings now = BonusSettings::read(*db());
        QStringList lines;
        lines << QStringLiteral("Утвердить пробный расчет %1?").arg(runText(info));
        lines << QStringLiteral("Настройки: сейчас → после утверждения");
        for (int i = 0; i < 6; ++i)
            lines << QStringLiteral("%1: %2 → %3")
                         .arg(BonusRuns::settingTitle(BonusRuns::settingKeys()[i]),
                              settingText(BonusRuns::setting(now, i)),
                              settingText(BonusRuns::setting(info.settings, i)));
        lines << QStringLiteral("Баллы всех клиентов будут заменены баллами этого расчета, "
                                "вознаграждения обнулены.");
        // Declining returns false before anything is written.
        if (!Prompter::instance().ask(Prompter::Kind::Warning, lines.join(u'\n')))
            return false;
        {
            // The busy marker covers only the commit, not the prompt.
            LongOperation busy(QStringLiteral("утверждение расчета премиальных"));
            BonusRuns::commit(*db(), m_shown);
        }
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return false;
    }
    // The windows that show the points and the settings read them again.
    try {
        m_dmn->apply(BooksChange().table(BooksChange::Clients).table(BooksChange::Settings));
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
    }
    // The run is re-listed and shown again so its label and the approve button reflect what the
    // commit stored.
    const qint64 id = m_shown;
    fillRunChoice(id);
    showRun(id);
    return true;
}

void TFProbGrand::openComparison()
{
    if (!db())
        return;
    // The comparison dialog is created once as a child of this window and reused, so its choices
    // persist between openings.
    if (!m_comparison)
        m_comparison = new TFBonusCompare(*db(), this);
    // Side A is the shown run, or the current points when nothing is shown. Side B is always the
    // current points.
    m_comparison->fillChoices(m_shown, 0);
    m_comparison->compareNow();
    m_comparison->show();
    m_comparison->raise();
}

QListWidget *TFProbGrand::explanation() const
{
    return m_explanation->lines();
}

QCheckBox *TFProbGrand::contributorsBox() const
{
    return m_explanation->contributorsBox();
}

QTableWidget *TFProbGrand::contributors() const
{
    return m_explanation->contributors();
}

void TFProbGrand::explainSelected()
{
    m_explanation->clear();
    const QModelIndex at = m_list->view()->currentIndex();
    // The row bound is checked because a reset or filter can leave the view's current index past
    // the model's rows.
    if (!db() || m_shown == 0 || !at.isValid() || at.row() >= m_list->model()->rowCount())
        return;
    // The explained client is the one in the selected row of the list as shown, whatever its sort
    // or filter.
    const qint64 code = m_list->model()->shownRow(at.row()).code;
    try {
        m_explanation->showExplanation(BonusRuns::explainRun(*db(), m_shown, code,
                                                  m_explanation->wantsContributors()));
    } catch (const LirvenaError &e) {
        // Errors are written into the panel instead of a dialog, so moving through the list never
        // pops up messages.
        m_explanation->showMessage(e.message());
    }
}

// ---- ExplanationPanel --------------------------------------------------------------------------

ExplanationPanel::ExplanationPanel(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Объяснение баллов клиента"), this));
    m_lines = new QListWidget(this);
    m_lines->setWordWrap(true);
    layout->addWidget(m_lines, 1);
    m_showContributors = new QCheckBox(QStringLiteral("участники по уровням"), this);
    layout->addWidget(m_showContributors);
    // The table has four columns and stays hidden until the contributors box is checked.
    m_contributors = new QTableWidget(0, 4, this);
    m_contributors->setHorizontalHeaderLabels({QStringLiteral("Код"),
                                               QStringLiteral("Наименование"),
                                               QStringLiteral("Поколение"),
                                               QStringLiteral("Объем")});
    m_contributors->verticalHeader()->hide();
    m_contributors->verticalHeader()->setDefaultSectionSize(
        m_contributors->fontMetrics().height() + 8);
    m_contributors->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_contributors->setVisible(false);
    layout->addWidget(m_contributors, 1);
    // Toggling shows or hides the table and asks the owner to reload, because the owner decides
    // whether contributors are fetched.
    connect(m_showContributors, &QCheckBox::toggled, this, [this](bool on) {
        m_contributors->setVisible(on);
        Q_EMIT contributorsWanted();
    });
}

bool ExplanationPanel::wantsContributors() const
{
    return m_showContributors->isChecked();
}

void ExplanationPanel::clear()
{
    m_lines->clear();
    m_contributors->setRowCount(0);
}

void ExplanationPanel::showMessage(const QString &text)
{
    clear();
    m_lines->addItem(text);
}

void ExplanationPanel::showExplanation(const BonusRuns::Explanation &e)
{
    clear();
    // The first line is the client's code and name, followed by the explanation's own lines.
    m_lines->addItem(QStringLiteral("%1 %2").arg(e.code).arg(e.name));
    m_lines->addItems(e.lines());
    m_contributors->setRowCount(int(e.contributors.size()));
    for (int r = 0; r < int(e.contributors.size()); ++r) {
        const BonusRuns::Contributor &c = e.contributors[size_t(r)];
        const QStringList cells = {QString::number(c.code), c.name, QString::number(c.generation),
                                   BonusTableModel::numberText(c.volume)};
        for (int k = 0; k < 4; ++k) {
            auto *item = new QTableWidgetItem(cells[k]);
            // All columns except the name are right-aligned, as they hold numbers.
            if (k != 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_contributors->setItem(r, k, item);
        }
    }
    m_contributors->resizeColumnsToContents();
}

// ---- TFPointsExplanation -----------------------------------------------------------------------

TFPointsExplanation::TFPointsExplanation(Database &db, qint64 code, QWidget *parent)
    : QDialog(parent), m_db(db), m_code(code)
{
    setWindowTitle(QStringLiteral("Баллы клиента"));
    // The dialog is deleted when closed, so each opening creates a fresh one.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("По сегодняшним продажам и настройкам "
                                                "программы"),
                                 this));
    m_panel = new ExplanationPanel(this);
    layout->addWidget(m_panel, 1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // Toggling the contributors box re-reads the explanation with or without them.
    connect(m_panel, &ExplanationPanel::contributorsWanted, this, &TFPointsExplanation::refresh);
    resize(560, 420);
    // The first explanation is loaded in the constructor, so the dialog shows data at once.
    refresh();
}

void TFPointsExplanation::refresh()
{
    try {
        m_panel->showExplanation(
            BonusRuns::explainCurrent(m_db, m_code, m_panel->wantsContributors()));
    } catch (const LirvenaError &e) {
        m_panel->showMessage(e.message());
    }
}

/*
 * Lists the receipts or the issues of one goods item, chosen by Kind, in its own dataset over
 * PrihSklad or RasxSklad filtered by the item parameter. On showing, the item is taken from the
 * current row of the stock list and the dataset is opened for it. Rows corrected or deleted here
 * are collected in m_touched. On closing, a pending correction is posted, a BooksChange with those
 * rows and the item is applied so the journal and the item's figures follow, and the dataset is
 * closed.
 */
#include "tfmatskladcard.h"
#include "uiutil.h"
#include "ui/windowplacement.h"

#include "data/dmn.h"
#include "ui/dbgrid.h"
#include "ui/menustrip.h"

#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

TFMatSkladCard::TFMatSkladCard(Kind kind, QWidget *parent) : LirvenaDialog(parent), m_kind(kind)
{
    const bool receipts = kind == Kind::Receipts;
    setWindowTitle(receipts ? QStringLiteral("Приход") : QStringLiteral("Расход"));
    resize(470, 380);
    if (DMN) {
        m_rows = new Dataset(DMN->db(), receipts ? QStringLiteral("ADOTPrihSkladCard")
                                                 : QStringLiteral("ADOTRasxSkladCard"),
                             this);
        m_rows->setTable(receipts ? QStringLiteral("PrihSklad") : QStringLiteral("RasxSklad"));
        m_rows->setTableWhere(QStringLiteral("IDMatSklad = :item"));
        // The parameter stays 0 until FormShow sets the current stock item.
        m_rows->setParam(QStringLiteral("item"), 0);
        TDMN::installValueChecks(m_rows);
    }
    m_menu = new MenuStrip(this);
    auto *layout = WarehouseUi::stripLayout(this, m_menu);
    QStyle *st = style();
    connect(m_menu->addCommand(st->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Удалить")),
            &QAction::triggered, this, &TFMatSkladCard::N2Click);
    connect(m_menu->addCommand(st->standardIcon(QStyle::SP_DialogCloseButton),
                               QStringLiteral("Закрыть")),
            &QAction::triggered, this, &TFMatSkladCard::N4Click);

    auto *head = new QWidget(this);
    auto *headLayout = new QVBoxLayout(head);
    m_name = new QLabel(head);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setWordWrap(true);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_heading = new QLabel(receipts ? QStringLiteral("ПРИХОД") : QStringLiteral("РАСХОД"), head);
    m_heading->setAlignment(Qt::AlignCenter);
    QFont big = bold;
    big.setPointSizeF(big.pointSizeF() * 1.4);
    m_heading->setFont(big);
    m_heading->setStyleSheet(receipts ? QStringLiteral("color: #006000")
                                      : QStringLiteral("color: #A00000"));
    headLayout->addWidget(m_name);
    headLayout->addWidget(m_heading);
    layout->addWidget(head);

    m_grid = new DBGrid(this);
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    m_grid->setDataset(m_rows, {{QStringLiteral("NoDoc"), QStringLiteral("№ док."), 60, false,
                                 right},
                                {QStringLiteral("Date"), QStringLiteral("Дата"), 80, false,
                                 Qt::AlignCenter},
                                {QStringLiteral("Kol"), QStringLiteral("Кол-во"), 80, false, right},
                                {QStringLiteral("Price"), QStringLiteral("Цена"), 90, false, right},
                                {QStringLiteral("Sum"), QStringLiteral("Сумма"), 100, false,
                                 right}});
    for (int c = 0; c < 5; ++c)
        m_grid->setTitleClickable(c, false);
    m_grid->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    layout->addWidget(m_grid, 1);
    m_footer = new QLabel(this);
    m_footer->setContentsMargins(8, 4, 8, 4);
    // Only receipts carry a supplier, so the footer is hidden for issues and showFooter returns
    // early for them.
    m_footer->setVisible(receipts);
    layout->addWidget(m_footer);
    if (m_rows) {
        connect(m_rows, &Dataset::currentChanged, this, &TFMatSkladCard::showFooter);
        connect(m_rows, &Dataset::rowChanged, this, &TFMatSkladCard::showFooter);
        connect(m_rows, &Dataset::reset, this, &TFMatSkladCard::showFooter);
        // The rows corrected here are the ones the journal reads again on closing.
        connect(m_rows, &Dataset::stateChanged, this, [this] {
            // A row is recorded when it enters Edit state, before the correction is posted, so a
            // correction cancelled later is still read again on closing.
            if (m_rows->state() == Dataset::State::Edit)
                m_touched << m_rows->currentRowId();
        });
    }
}

TFMatSkladCard::~TFMatSkladCard() = default;

QAction *TFMatSkladCard::command(const QString &caption) const
{
    return m_menu->command(caption);
}

QString TFMatSkladCard::headingText() const
{
    return m_name->text() + u'\n' + m_heading->text();
}

QString TFMatSkladCard::footerText() const
{
    return m_footer->text();
}

void TFMatSkladCard::showFooter()
{
    if (m_kind != Kind::Receipts)
        return;
    m_footer->setText(QStringLiteral("Поставщик: ")
                      + WarehouseUi::currentText(m_rows, QStringLiteral("Postavchik")));
}

void TFMatSkladCard::shownAnew()
{
    FormShow();
}

void TFMatSkladCard::FormShow()
{
    // Cleared first so that no earlier item or its corrected rows carry over when the stock list
    // has no current row.
    m_item = 0;
    m_touched.clear();
    m_name->clear();
    // m_rows is created only when DMN exists, so this check also covers the DMN uses below.
    if (!m_rows || !WarehouseUi::hasCurrentRow(DMN->ADOTMatSklad))
        return;
    m_item = DMN->ADOTMatSklad->integer(QStringLiteral("IDMatSklad"));
    m_name->setText(DMN->ADOTMatSklad->text(QStringLiteral("NameSklad")));
    try {
        m_rows->setParam(QStringLiteral("item"), m_item);
        m_rows->open();
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
    showFooter();
    m_grid->setFocus();
}

void TFMatSkladCard::N2Click()
{
    if (!WarehouseUi::confirmDelete(m_rows))
        return;
    try {
        // The id is read before removal, while the row is still current.
        const qint64 id = m_rows->currentRowId();
        m_rows->remove();
        m_touched << id;
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
}

void TFMatSkladCard::N4Click()
{
    close();
}

bool TFMatSkladCard::FormClose()
{
    if (!m_rows || !m_rows->isOpen())
        return true;
    // A refused correction stays in the row to be corrected; the window stays open.
    if (!m_grid->postRow())
        return false;
    // The journal's copies of these rows and the item's figures follow what was done here;
    // nothing else is read again.
    try {
        if (DMN) {
            BooksChange change;
            (m_kind == Kind::Receipts ? change.receiptRows : change.issueRows) = m_touched;
            // m_item is 0 when no item was shown, and the item's figures are then not requested.
            if (m_item)
                change.item(m_item);
            DMN->apply(change);
        }
    } catch (const std::exception &e) {
        WarehouseUi::reportError(e);
    }
    // The dataset is closed even when applying the change failed; the next FormShow opens it
    // again.
    m_rows->close();
    return true;
}

bool TFMatSkladCard::queryClose()
{
    return FormClose();
}

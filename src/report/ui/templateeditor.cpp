/*
 * A dialog for editing the report's template in two tabs: a tree of bands and their objects beside
 * a form for the chosen one, and the raw XML. Form values are turned into new XML by TemplateEdit
 * and, like XML typed by hand, passed to Report::replaceTemplate, which re-prepares the report
 * under a busy progress; after success the tree is rebuilt and the same place chosen again.
 * m_place names the band and object the form shows, m_formChanged marks form edits not yet applied
 * and m_loading keeps the form's own loading from setting it. Leaving a tab or a tree row first
 * applies what changed there, and a refusal keeps the user where they were; errors and results
 * appear in the status label.
 */
#include "templateeditor.h"

#include "report/report.h"
#include "report/reporttemplates.h"
#include "ui/busyprogress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The same converted title labels a form row and is matched as the prefix of a refusal message in
// applyForm, so both must come from this one conversion.
QString fieldTitle(const char *title)
{
    return QString::fromUtf8(title);
}

QString bandName(const ReportBand &band)
{
    // A data band's name carries its dataset after a colon; loadForm cuts at that colon to show
    // the kind alone.
    switch (band.type) {
    case ReportBand::Type::Title:
        return QStringLiteral("Заголовок отчета");
    case ReportBand::Type::PageHeader:
        return QStringLiteral("Заголовок страницы");
    case ReportBand::Type::Data:
        return QStringLiteral("Данные: %1").arg(band.dataset);
    case ReportBand::Type::Summary:
        return QStringLiteral("Итог отчета");
    case ReportBand::Type::PageFooter:
        return QStringLiteral("Подвал страницы");
    }
    return {};
}

QString objectLabel(const ReportObject &o)
{
    // The lock first, where a long text cannot push it out of sight.
    const QString kind = o.locked ? QStringLiteral("%1 (закреплен)") : QStringLiteral("%1");
    switch (o.kind) {
    case ReportObject::Kind::Text: {
        // simplified() folds line breaks and runs of spaces so the label stays on one tree row; a
        // text longer than 60 characters keeps 59 of them plus an ellipsis, 60 in all.
        QString text = o.text.simplified();
        if (text.size() > 60)
            text = text.left(59) + u'…';
        return text.isEmpty() ? kind.arg(QStringLiteral("Текст")) + QStringLiteral(" (пустой)")
                              : QStringLiteral("%1 «%2»").arg(kind.arg(QStringLiteral("Текст")),
                                                              text);
    }
    case ReportObject::Kind::Line:
        return kind.arg(QStringLiteral("Линия"));
    case ReportObject::Kind::Chart:
        // A chart with no chart data or an empty title is shown by its kind alone.
        return o.chart && !o.chart->title.isEmpty()
                   ? QStringLiteral("%1 «%2»").arg(kind.arg(QStringLiteral("Диаграмма")),
                                                   o.chart->title)
                   : kind.arg(QStringLiteral("Диаграмма"));
    }
    return {};
}

QString mm(double v)
{
    // Any point in numberText's text becomes a comma, so every number the editor shows uses a
    // decimal comma.
    QString s = TemplateEdit::numberText(v);
    s.replace(u'.', u',');
    return s;
}

QString placeText(const QRectF &r)
{
    // Gives "x; y  width × height" in millimetres, the text of the tree's position column.
    return QStringLiteral("%1; %2  %3 × %4").arg(mm(r.x()), mm(r.y()), mm(r.width()),
                                                  mm(r.height()));
}

// A field with its unit after it.
QWidget *withUnit(QWidget *field, const QString &unit, QWidget *parent)
{
    // Zero margins keep the field aligned with the form's other rows, and the stretch holds field
    // and unit at the left.
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(field);
    row->addWidget(new QLabel(unit, box));
    row->addStretch(1);
    return box;
}

QLineEdit *numberField(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setMaximumWidth(90);
    e->setAlignment(Qt::AlignRight);
    return e;
}

} // namespace

// The structure tab must be tab 0 and the XML tab tab 1: currentTab, setCurrentTab and the tab
// handler below rely on those indexes.
TemplateEditor::TemplateEditor(Report &report, QWidget *parent)
    : QDialog(parent)
    , m_report(report)
    , m_edit(new QPlainTextEdit(this))
    , m_status(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Шаблон отчета: %1").arg(ReportTemplates::title(report.name())));
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(buildStructureTab(), QStringLiteral("Бэнды и объекты"));
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The XML tab starts with the template's own text; on leaving the tab that text is compared
    // with the template to tell whether anything was typed.
    m_edit->setPlainText(report.templateXml());
    m_tabs->addTab(m_edit, QStringLiteral("XML"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *applyButton = buttons->addButton(QStringLiteral("Применить"),
                                                  QDialogButtonBox::ApplyRole);
    QPushButton *okButton = buttons->addButton(QStringLiteral("Применить и закрыть"),
                                               QDialogButtonBox::AcceptRole);
    QPushButton *closeButton = buttons->addButton(QStringLiteral("Закрыть"),
                                                  QDialogButtonBox::RejectRole);
    // Enter in a field applies the form (keyPressEvent); it never closes the window.
    for (QPushButton *b : {applyButton, okButton, closeButton}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
    // The window closes only when apply succeeded, so a refused change stays on screen with its
    // error.
    connect(okButton, &QPushButton::clicked, this, [this] {
        if (apply())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Leaving a tab takes what was changed on it; a refusal keeps the user there.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == m_lastTab)
            return;
        const int left = m_lastTab;
        m_lastTab = index;
        // Leaving the structure tab applies the form only when it has edits; leaving the XML tab
        // applies only when the text differs from the template.
        const bool ok = left == 0 ? (!m_formChanged || applyForm())
                                  : (m_edit->toPlainText() == m_report.templateXml()
                                     || applyXml());
        if (!ok) {
            m_lastTab = left;
            // The blocker keeps the reset to the left tab from running this handler again.
            const QSignalBlocker block(m_tabs);
            m_tabs->setCurrentIndex(left);
        }
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    resize(1000, 700);

    // The tree is filled before select, which looks rows up in it; the first band is chosen, with
    // its first object when it has one, and with no bands the form stays empty.
    rebuildTree();
    if (!m_report.reportTemplate().bands.empty())
        select({0, m_report.reportTemplate().bands[0].objects.empty() ? -1 : 0});
}

QWidget *TemplateEditor::buildStructureTab()
{
    // Builds the tree on the left and a stack of three pages on the right, empty, object and band,
    // between which loadForm switches.
    auto *splitter = new QSplitter(this);
    m_model = new QStandardItemModel(this);
    m_tree = new QTreeView(splitter);
    m_tree->setModel(m_model);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setUniformRowHeights(true);
    splitter->addWidget(m_tree);

    m_forms = new QStackedWidget(splitter);
    m_emptyForm = new QLabel(QStringLiteral("Выберите бэнд или объект слева."), m_forms);
    static_cast<QLabel *>(m_emptyForm)->setAlignment(Qt::AlignCenter);
    m_forms->addWidget(m_emptyForm);

    m_objectForm = new QWidget(m_forms);
    auto *objectPage = new QVBoxLayout(m_objectForm);
    auto *form = new QFormLayout;
    objectPage->addLayout(form);
    objectPage->addStretch(1);
    m_objectNote = new QLabel(m_objectForm);
    m_objectNote->setWordWrap(true);
    form->addRow(m_objectNote);
    m_text = new QPlainTextEdit(m_objectForm);
    m_text->setMaximumHeight(90);
    m_text->setTabChangesFocus(true);
    form->addRow(fieldTitle(TemplateEdit::TextTitle), m_text);
    m_left = numberField(m_objectForm);
    m_top = numberField(m_objectForm);
    m_width = numberField(m_objectForm);
    m_height = numberField(m_objectForm);
    form->addRow(fieldTitle(TemplateEdit::LeftTitle), withUnit(m_left, QStringLiteral("мм"), m_objectForm));
    form->addRow(fieldTitle(TemplateEdit::TopTitle), withUnit(m_top, QStringLiteral("мм"), m_objectForm));
    form->addRow(fieldTitle(TemplateEdit::WidthTitle), withUnit(m_width, QStringLiteral("мм"), m_objectForm));
    form->addRow(fieldTitle(TemplateEdit::HeightTitle), withUnit(m_height, QStringLiteral("мм"), m_objectForm));
    m_font = new QComboBox(m_objectForm);
    m_font->setEditable(true);
    // The three common families are added when the system lacks them, so a template naming one
    // still finds it in the list.
    QStringList families = QFontDatabase::families();
    for (const char *common : {"Arial", "Courier New", "Times New Roman"})
        if (!families.contains(QLatin1String(common)))
            families.append(QString::fromLatin1(common));
    families.sort(Qt::CaseInsensitive);
    m_font->addItems(families);
    m_font->setMinimumContentsLength(18);
    form->addRow(fieldTitle(TemplateEdit::FontTitle), m_font);
    m_fontSize = numberField(m_objectForm);
    form->addRow(fieldTitle(TemplateEdit::FontSizeTitle),
                 withUnit(m_fontSize, QStringLiteral("пт"), m_objectForm));
    auto *styleBox = new QWidget(m_objectForm);
    auto *styleRow = new QHBoxLayout(styleBox);
    styleRow->setContentsMargins(0, 0, 0, 0);
    m_bold = new QCheckBox(QStringLiteral("Жирный"), styleBox);
    m_italic = new QCheckBox(QStringLiteral("Курсив"), styleBox);
    styleRow->addWidget(m_bold);
    styleRow->addWidget(m_italic);
    styleRow->addStretch(1);
    form->addRow(QStringLiteral("Начертание"), styleBox);
    auto *alignBox = new QWidget(m_objectForm);
    auto *alignRow = new QHBoxLayout(alignBox);
    alignRow->setContentsMargins(0, 0, 0, 0);
    m_hAlign = new QComboBox(alignBox);
    m_hAlign->addItem(QStringLiteral("по левому краю"), int(Qt::AlignLeft));
    m_hAlign->addItem(QStringLiteral("по центру"), int(Qt::AlignHCenter));
    m_hAlign->addItem(QStringLiteral("по правому краю"), int(Qt::AlignRight));
    m_vAlign = new QComboBox(alignBox);
    m_vAlign->addItem(QStringLiteral("по верху"), int(Qt::AlignTop));
    m_vAlign->addItem(QStringLiteral("по середине"), int(Qt::AlignVCenter));
    m_vAlign->addItem(QStringLiteral("по низу"), int(Qt::AlignBottom));
    alignRow->addWidget(m_hAlign);
    alignRow->addWidget(m_vAlign);
    alignRow->addStretch(1);
    form->addRow(QStringLiteral("Выравнивание"), alignBox);
    auto *frameBox = new QWidget(m_objectForm);
    auto *frameRow = new QHBoxLayout(frameBox);
    frameRow->setContentsMargins(0, 0, 0, 0);
    const char *sides[4] = {"слева", "сверху", "справа", "снизу"};
    for (int i = 0; i < 4; ++i) {
        m_frame[i] = new QCheckBox(QString::fromUtf8(sides[i]), frameBox);
        frameRow->addWidget(m_frame[i]);
    }
    frameRow->addStretch(1);
    form->addRow(QStringLiteral("Рамка"), frameBox);
    // These are the fields that only text objects use; loadForm disables them for lines, charts
    // and locked objects.
    m_textOnly = {m_text, m_font, m_fontSize, styleBox, alignBox, frameBox};
    m_forms->addWidget(m_objectForm);

    m_bandForm = new QWidget(m_forms);
    auto *bandPage = new QVBoxLayout(m_bandForm);
    auto *bandForm = new QFormLayout;
    bandPage->addLayout(bandForm);
    bandPage->addStretch(1);
    m_bandKind = new QLabel(m_bandForm);
    m_bandDataset = new QLabel(m_bandForm);
    m_bandHeight = numberField(m_bandForm);
    bandForm->addRow(QStringLiteral("Бэнд"), m_bandKind);
    bandForm->addRow(QStringLiteral("Набор данных"), m_bandDataset);
    bandForm->addRow(fieldTitle(TemplateEdit::BandHeightTitle),
                     withUnit(m_bandHeight, QStringLiteral("мм"), m_bandForm));
    m_forms->addWidget(m_bandForm);
    splitter->addWidget(m_forms);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({470, 530});

    // Line edits report only typing through textEdited, but the other widgets also signal when
    // loadForm sets them, which is why markChanged checks m_loading.
    for (QLineEdit *e : {m_left, m_top, m_width, m_height, m_fontSize, m_bandHeight})
        connect(e, &QLineEdit::textEdited, this, [this] { markChanged(); });
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] { markChanged(); });
    connect(m_font, &QComboBox::currentTextChanged, this, [this] { markChanged(); });
    for (QCheckBox *c : {m_bold, m_italic, m_frame[0], m_frame[1], m_frame[2], m_frame[3]})
        connect(c, &QCheckBox::toggled, this, [this] { markChanged(); });
    for (QComboBox *c : {m_hAlign, m_vAlign})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { markChanged(); });
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                // The current index turns invalid when the model is cleared.
                if (!current.isValid())
                    return;
                // Only column 0 carries the roles, so a click on the position column picks the
                // same place.
                const QModelIndex first = current.siblingAtColumn(0);
                const TemplatePlace next{first.data(BandRole).toInt(),
                                         first.data(ObjectRole).toInt()};
                // A row whose place is already shown does not reload the form, so edits not yet
                // applied stay.
                if (next == m_place)
                    return;
                // A change not yet taken is applied first; refused, the choice stays.
                if (m_formChanged && !applyForm()) {
                    // The previous row is restored with signals blocked so this handler does not
                    // run for it.
                    const QSignalBlocker block(m_tree->selectionModel());
                    m_tree->selectionModel()->setCurrentIndex(
                        previous, QItemSelectionModel::ClearAndSelect
                                      | QItemSelectionModel::Rows);
                    return;
                }
                showPlace(next);
            });
    return splitter;
}

void TemplateEditor::rebuildTree()
{
    // With signals blocked, clearing and refilling the model sends no current-index change to the
    // handler, so m_place stays as it was and callers must set it themselves.
    const QSignalBlocker block(m_tree->selectionModel());
    m_model->clear();
    m_model->setHorizontalHeaderLabels({QStringLiteral("Бэнд, объект"),
                                        QStringLiteral("Положение, мм")});
    const ReportTemplate &t = m_report.reportTemplate();
    auto addObjects = [&](QStandardItem *parent, int band,
                          const std::vector<ReportObject> &objects) {
        for (int i = 0; i < int(objects.size()); ++i) {
            auto *name = new QStandardItem(objectLabel(objects[i]));
            // Each object row carries its band index and its index among that band's objects; page
            // objects use band -1.
            name->setData(band, BandRole);
            name->setData(i, ObjectRole);
            name->setToolTip(objects[i].text);
            auto *place = new QStandardItem(placeText(objects[i].rect));
            parent->appendRow(QList<QStandardItem *>{name, place});
        }
    };
    // Page objects come first under one row with band -1, so a model row's number is not its
    // band's index and select searches by BandRole instead.
    if (!t.pageObjects.empty()) {
        auto *page = new QStandardItem(QStringLiteral("Страница"));
        page->setData(-1, BandRole);
        page->setData(-1, ObjectRole);
        // The page row cannot be chosen, only the objects under it.
        page->setSelectable(false);
        addObjects(page, -1, t.pageObjects);
        m_model->appendRow(QList<QStandardItem *>{page, new QStandardItem()});
    }
    for (int b = 0; b < int(t.bands.size()); ++b) {
        auto *band = new QStandardItem(bandName(t.bands[b]));
        band->setData(b, BandRole);
        band->setData(-1, ObjectRole);
        addObjects(band, b, t.bands[b].objects);
        auto *height = new QStandardItem(QStringLiteral("высота %1").arg(mm(t.bands[b].height)));
        m_model->appendRow(QList<QStandardItem *>{band, height});
    }
    m_tree->expandAll();
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);
}

bool TemplateEditor::select(TemplatePlace place)
{
    const ReportTemplate &t = m_report.reportTemplate();
    // An object of -1 names the band itself.
    const bool exists = place.object < 0 ? TemplateEdit::bandAt(t, place.band) != nullptr
                                         : TemplateEdit::objectAt(t, place) != nullptr;
    if (!exists)
        return false;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QModelIndex top = m_model->index(r, 0);
        if (top.data(BandRole).toInt() != place.band)
            continue;
        // An object's row under its band equals its index, as addObjects appends them in order.
        const QModelIndex target = place.object < 0 ? top : m_model->index(place.object, 0, top);
        // Setting the current row runs the tree's handler, which applies pending form edits and
        // shows the place, or refuses and keeps the old row.
        m_tree->selectionModel()->setCurrentIndex(
            target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The result is whether the handler really showed the place; callers set m_place to {-2,
        // -1} first so a stale equal value cannot pass for success.
        return m_place == place;
    }
    return false;
}

void TemplateEditor::showPlace(TemplatePlace place)
{
    m_place = place;
    loadForm();
}

void TemplateEditor::loadForm()
{
    // m_loading keeps the signals of the fields being filled from marking the form changed;
    // m_formChanged is cleared at the end, whatever was loaded.
    m_loading = true;
    const ReportTemplate &t = m_report.reportTemplate();
    if (m_place.object < 0) {
        const ReportBand *band = TemplateEdit::bandAt(t, m_place.band);
        if (!band) {
            m_forms->setCurrentWidget(m_emptyForm);
        } else {
            // The part before the colon gives "Данные" for a data band and the whole name for the
            // others.
            m_bandKind->setText(bandName(*band).section(u':', 0, 0));
            m_bandDataset->setText(band->dataset.isEmpty() ? QStringLiteral("нет")
                                                           : band->dataset);
            m_bandHeight->setText(mm(band->height));
            m_forms->setCurrentWidget(m_bandForm);
        }
    } else if (const ReportObject *o = TemplateEdit::objectAt(t, m_place)) {
        const ObjectValues v = ObjectValues::of(*o);
        const bool text = o->kind == ReportObject::Kind::Text;
        // Non-text objects get an empty text box; their other text fields are still filled but
        // disabled below.
        m_text->setPlainText(text ? v.text : QString());
        m_left->setText(mm(v.rect.x()));
        m_top->setText(mm(v.rect.y()));
        m_width->setText(mm(v.rect.width()));
        m_height->setText(mm(v.rect.height()));
        m_font->setCurrentText(v.fontFamily);
        m_fontSize->setText(mm(v.fontSize));
        m_bold->setChecked(v.bold);
        m_italic->setChecked(v.italic);
        // An alignment missing from the list gives findData -1, and qMax then picks the first
        // item.
        m_hAlign->setCurrentIndex(qMax(0, m_hAlign->findData(int(v.hAlign))));
        m_vAlign->setCurrentIndex(qMax(0, m_vAlign->findData(int(v.vAlign))));
        // The sides follow the checkbox order left, top, right, bottom, the same one frameField
        // and formValues use.
        const quint8 sides[4] = {TextStyle::Left, TextStyle::Top, TextStyle::Right,
                                 TextStyle::Bottom};
        for (int i = 0; i < 4; ++i)
            m_frame[i]->setChecked(v.frameSides & sides[i]);
        // Text fields open only for an unlocked text object, the position fields for any unlocked
        // object.
        for (QWidget *w : m_textOnly)
            w->setEnabled(text && !o->locked);
        for (QLineEdit *e : {m_left, m_top, m_width, m_height})
            e->setEnabled(!o->locked);
        QString note;
        // The lock note wins over the note for the object's kind.
        if (o->locked)
            note = QStringLiteral("Объект закреплен в шаблоне: его нельзя изменить.");
        else if (o->kind == ReportObject::Kind::Line)
            note = QStringLiteral("Линия идет от левого верхнего угла к правому нижнему.");
        else if (o->kind == ReportObject::Kind::Chart)
            note = QStringLiteral("Диаграмма: набор данных «%1», подписи «%2», значения «%3».")
                       .arg(o->chart->dataset, o->chart->labelField, o->chart->valueField);
        else
            note = QStringLiteral("Выражения пишутся в квадратных скобках: [Firm], [Page], "
                                  "[набор.\"Поле\"].");
        m_objectNote->setText(note);
        m_forms->setCurrentWidget(m_objectForm);
    } else {
        m_forms->setCurrentWidget(m_emptyForm);
    }
    m_loading = false;
    m_formChanged = false;
}

void TemplateEditor::markChanged()
{
    if (!m_loading)
        m_formChanged = true;
}

void TemplateEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The button box makes its accepting button the default when shown; here none is.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setDefault(false);
}

void TemplateEditor::keyPressEvent(QKeyEvent *event)
{
    // The button box would make "Применить и закрыть" the default button; Enter applies the
    // form and the window stays, as a field's refusal wants it to.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The XML editor and the text box take Enter themselves, so this sees only Enters from
        // other widgets; on the XML tab it does nothing but still keeps the dialog from accepting.
        if (currentTab() == Tab::Structure)
            applyForm();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Maps a frame side to its checkbox in the form's order; any other value gives nullptr.
QCheckBox *TemplateEditor::frameField(TextStyle::Side side) const
{
    switch (side) {
    case TextStyle::Left:
        return m_frame[0];
    case TextStyle::Top:
        return m_frame[1];
    case TextStyle::Right:
        return m_frame[2];
    case TextStyle::Bottom:
        return m_frame[3];
    default:
        return nullptr;
    }
}

TemplateEditor::Tab TemplateEditor::currentTab() const
{
    // Index 1 is the XML tab, any other index the structure tab.
    return m_tabs->currentIndex() == 1 ? Tab::Xml : Tab::Structure;
}

void TemplateEditor::setCurrentTab(Tab tab)
{
    m_tabs->setCurrentIndex(tab == Tab::Xml ? 1 : 0);
}

QString TemplateEditor::errorText() const
{
    // The "error" property, set by showError and cleared by showStopped and showApplied, tells an
    // error from a plain status message.
    return m_status->property("error").toBool() ? m_status->text() : QString();
}

bool TemplateEditor::apply()
{
    // Only the visible tab is applied; the other tab's edits were applied when it was left.
    return currentTab() == Tab::Xml ? applyXml() : applyForm();
}

// Starts from the object's current values so anything the form does not show keeps its value;
// m_place must name an existing object, which applyForm checks before calling.
ObjectValues TemplateEditor::formValues() const
{
    const ReportObject *o = TemplateEdit::objectAt(m_report.reportTemplate(), m_place);
    ObjectValues v = ObjectValues::of(*o);
    // An unreadable number focuses and selects its field before the error goes on, so the first
    // field that fails is the one the user lands in.
    auto read = [](QLineEdit *field, const char *title) {
        try {
            return TemplateEdit::readNumber(field->text(), fieldTitle(title));
        } catch (const LirvenaError &) {
            field->setFocus();
            field->selectAll();
            throw;
        }
    };
    v.rect = QRectF(read(m_left, TemplateEdit::LeftTitle), read(m_top, TemplateEdit::TopTitle),
                    read(m_width, TemplateEdit::WidthTitle),
                    read(m_height, TemplateEdit::HeightTitle));
    // Lines and charts take only their position and size from the form.
    if (o->kind != ReportObject::Kind::Text)
        return v;
    v.text = m_text->toPlainText();
    v.fontFamily = m_font->currentText().trimmed();
    v.fontSize = read(m_fontSize, TemplateEdit::FontSizeTitle);
    v.bold = m_bold->isChecked();
    v.italic = m_italic->isChecked();
    v.hAlign = Qt::Alignment(m_hAlign->currentData().toInt());
    v.vAlign = Qt::Alignment(m_vAlign->currentData().toInt());
    const quint8 sides[4] = {TextStyle::Left, TextStyle::Top, TextStyle::Right,
                             TextStyle::Bottom};
    // The frame mask is built afresh from the four checkboxes, so an unchecked side is cleared.
    v.frameSides = 0;
    for (int i = 0; i < 4; ++i)
        if (m_frame[i]->isChecked())
            v.frameSides |= sides[i];
    return v;
}

bool TemplateEditor::applyForm()
{
    const ReportTemplate &t = m_report.reportTemplate();
    QString xml;
    bool textChanged = false;
    try {
        // A band place reads and checks the height and rewrites it in the XML; an object place
        // reads all fields, checks them and rewrites the object.
        if (m_place.object < 0) {
            // A band or object that no longer exists, or a locked object, leaves nothing to apply
            // and counts as success.
            if (!TemplateEdit::bandAt(t, m_place.band))
                return true;
            double height = 0;
            try {
                height = TemplateEdit::readNumber(m_bandHeight->text(),
                                                  fieldTitle(TemplateEdit::BandHeightTitle));
            } catch (const LirvenaError &) {
                m_bandHeight->setFocus();
                m_bandHeight->selectAll();
                throw;
            }
            const QString why = TemplateEdit::bandHeightRefusal(t, m_place.band, height);
            if (!why.isEmpty()) {
                m_bandHeight->setFocus();
                throw LirvenaError(why);
            }
            xml = TemplateEdit::changeBandHeight(m_report.templateXml(), t, m_place.band,
                                                 height);
        } else {
            const ReportObject *o = TemplateEdit::objectAt(t, m_place);
            if (!o || o->locked)
                return true;
            const ObjectValues values = formValues();
            const QString why = TemplateEdit::refusal(t, m_place, values);
            if (!why.isEmpty()) {
                // The focus goes to the field the refusal names.
                const std::pair<const char *, QWidget *> fields[] = {
                    {TemplateEdit::LeftTitle, m_left}, {TemplateEdit::TopTitle, m_top},
                    {TemplateEdit::WidthTitle, m_width}, {TemplateEdit::HeightTitle, m_height},
                    {TemplateEdit::FontTitle, m_font},
                    {TemplateEdit::FontSizeTitle, m_fontSize}};
                // A refusal that starts with a field's title and a colon focuses that field; with
                // no match the focus stays put.
                for (const auto &[title, widget] : fields)
                    if (why.startsWith(fieldTitle(title) + u':'))
                        widget->setFocus();
                throw LirvenaError(why);
            }
            // textChanged lets replace blame the text field when the template reader refuses the
            // new XML.
            textChanged = values.text != o->text;
            xml = TemplateEdit::changeObject(m_report.templateXml(), t, m_place, values);
        }
    } catch (const LirvenaError &e) {
        showError(e.message());
        return false;
    }
    // Unchanged XML skips replaceTemplate and the re-preparing it does, and only clears the
    // changed mark.
    if (xml == m_report.templateXml()) {
        m_formChanged = false;
        return true;
    }
    return replace(xml, textChanged);
}

bool TemplateEditor::applyXml()
{
    try {
        BusyProgress progress(windowTitle(), this);
        m_report.replaceTemplate(m_edit->toPlainText(), &progress);
    } catch (const WorkStopped &) {
        showStopped();
        return false;
    } catch (const TemplateError &e) {
        showError(e.message());
        const QTextBlock block = m_edit->document()->findBlockByNumber(e.line() - 1);
        if (block.isValid()) {
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                                qBound(0, e.column() - 1, block.length() - 1));
            m_edit->setTextCursor(cursor);
            m_edit->setFocus();
        }
        return false;
    } catch (const LirvenaError &e) {
        showError(e.message());
        return false;
    }
    // The objects may have moved or gone: the tree shows the template as it now is.
    m_formChanged = false;
    const TemplatePlace keep = m_place;
    rebuildTree();
    // {-2, -1} matches no row, so select makes the handler load the form from the new template; a
    // place that has gone leaves the form showing no place.
    m_place = {-2, -1};
    if (!select(keep))
        showPlace({-2, -1});
    showApplied();
    return true;
}

bool TemplateEditor::replace(const QString &xml, bool textChanged)
{
    try {
        BusyProgress progress(windowTitle(), this);
        m_report.replaceTemplate(xml, &progress);
    } catch (const WorkStopped &) {
        showStopped();
        return false;
    } catch (const TemplateError &e) {
        // The text typed is what the template reader refused.
        showError(textChanged ? QStringLiteral("%1: %2").arg(fieldTitle(TemplateEdit::TextTitle),
                                                             e.detail())
                              : e.message());
        if (textChanged)
            m_text->setFocus();
        return false;
    } catch (const LirvenaError &e) {
        showError(e.message());
        return false;
    }
    // The XML tab gets the accepted template, so leaving it later finds no difference and applies
    // nothing.
    m_edit->setPlainText(m_report.templateXml());
    m_formChanged = false;
    const TemplatePlace keep = m_place;
    rebuildTree();
    m_place = {-2, -1};
    select(keep);
    showApplied();
    return true;
}

void TemplateEditor::showStopped()
{
    // The report keeps its previous template, so this is a plain status, not an error.
    m_status->setProperty("error", false);
    m_status->setStyleSheet(QString());
    m_status->setText(QStringLiteral("Применение шаблона прервано: отчет остался прежним"));
}

void TemplateEditor::showError(const QString &text)
{
    m_status->setProperty("error", true);
    // The red colour and the "error" property together mark the status that errorText returns.
    m_status->setStyleSheet(QStringLiteral("color: #b00000"));
    m_status->setText(text);
}

void TemplateEditor::showApplied()
{
    m_formChanged = false;
    m_status->setProperty("error", false);
    m_status->setStyleSheet(QString());
    m_status->setText(QStringLiteral("Шаблон применен: страниц %1").arg(m_report.pageCount()));
    // applied is emitted after each successful change, from the form or the XML tab.
    Q_EMIT applied();
}

#pragma once
// The template editor of the preview. Its first tab shows the template as bands and their
// objects, a tree on the left and a form on the right for the chosen object's text,
// position, font, alignment and frame (or the chosen band's height); the second, "XML", the
// template's text for whoever knows it. Applying either prepares the report again with the
// changed template, which lasts in memory; a refusal names the field by its title, keeps what
// was typed and the template that worked.
#include "report/templateedit.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QStandardItemModel;
class QTabWidget;
class QTreeView;
class Report;

class TemplateEditor : public QDialog
{
    Q_OBJECT
public:
    enum class Tab { Structure, Xml };
    // Where a tree item keeps its place in the template.
    static constexpr int BandRole = Qt::UserRole + 1;
    static constexpr int ObjectRole = Qt::UserRole + 2;

    TemplateEditor(Report &report, QWidget *parent = nullptr);

    Tab currentTab() const;
    void setCurrentTab(Tab tab);
    // The XML of the "XML" tab.
    QPlainTextEdit *editor() const { return m_edit; }
    QString errorText() const;
    // Applies the tab shown: the XML text, or the form of the chosen object or band.
    // False, with the refusal shown, when it is not taken.
    bool apply();
    bool applyXml();
    bool applyForm();

    QStandardItemModel *model() const { return m_model; }
    QTreeView *tree() const { return m_tree; }
    // Chooses a band (object -1) or an object in the tree; false when there is none there.
    bool select(TemplatePlace place);
    TemplatePlace selected() const { return m_place; }

    // The form's fields.
    QPlainTextEdit *textField() const { return m_text; }
    QLineEdit *leftField() const { return m_left; }
    QLineEdit *topField() const { return m_top; }
    QLineEdit *widthField() const { return m_width; }
    QLineEdit *heightField() const { return m_height; }
    QComboBox *fontField() const { return m_font; }
    QLineEdit *fontSizeField() const { return m_fontSize; }
    QCheckBox *boldField() const { return m_bold; }
    QCheckBox *italicField() const { return m_italic; }
    QComboBox *hAlignField() const { return m_hAlign; }
    QComboBox *vAlignField() const { return m_vAlign; }
    QCheckBox *frameField(TextStyle::Side side) const;
    QLineEdit *bandHeightField() const { return m_bandHeight; }

Q_SIGNALS:
    void applied();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildStructureTab();
    void rebuildTree();
    void showPlace(TemplatePlace place);
    void loadForm();
    void markChanged();
    // Reads the object form; throws LirvenaError naming the field, with the focus on it.
    ObjectValues formValues() const;
    bool replace(const QString &xml, bool textChanged);
    void showError(const QString &text);
    void showStopped();
    void showApplied();

    Report &m_report;
    TemplatePlace m_place{-2, -1};     // nothing chosen
    bool m_loading = false;
    bool m_formChanged = false;
    int m_lastTab = 0;

    QTabWidget *m_tabs = nullptr;
    QStandardItemModel *m_model = nullptr;
    QTreeView *m_tree = nullptr;
    QStackedWidget *m_forms = nullptr;
    QWidget *m_objectForm = nullptr;
    QWidget *m_bandForm = nullptr;
    QWidget *m_emptyForm = nullptr;
    QLabel *m_objectNote = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLineEdit *m_left = nullptr;
    QLineEdit *m_top = nullptr;
    QLineEdit *m_width = nullptr;
    QLineEdit *m_height = nullptr;
    QComboBox *m_font = nullptr;
    QLineEdit *m_fontSize = nullptr;
    QCheckBox *m_bold = nullptr;
    QCheckBox *m_italic = nullptr;
    QComboBox *m_hAlign = nullptr;
    QComboBox *m_vAlign = nullptr;
    QCheckBox *m_frame[4] = {};
    QList<QWidget *> m_textOnly;       // the fields lines and charts do not have
    QLabel *m_bandKind = nullptr;
    QLabel *m_bandDataset = nullptr;
    QLineEdit *m_bandHeight = nullptr;
    QPlainTextEdit *m_edit = nullptr;
    QLabel *m_status = nullptr;
};

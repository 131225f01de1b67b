#pragma once
// The template editor of the preview: the report's XML in a text editor. Applying
// prepares the report with the edited text; an error shows its line and column, puts the
// cursor there and keeps the template that worked.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class Report;

class TemplateEditor : public QDialog
{
    Q_OBJECT
public:
    TemplateEditor(Report &report, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_edit; }
    QString errorText() const;
    // Prepares the report with the editor's text; false and the error shown when it fails.
    bool apply();

Q_SIGNALS:
    void applied();

private:
    Report &m_report;
    QPlainTextEdit *m_edit;
    QLabel *m_status;
};

#include "templateeditor.h"

#include "report/report.h"
#include "ui/busyprogress.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

TemplateEditor::TemplateEditor(Report &report, QWidget *parent)
    : QDialog(parent)
    , m_report(report)
    , m_edit(new QPlainTextEdit(this))
    , m_status(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Шаблон отчета %1").arg(report.name()));
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setPlainText(report.templateXml());
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *applyButton = buttons->addButton(QStringLiteral("Применить"),
                                                  QDialogButtonBox::ApplyRole);
    QPushButton *okButton = buttons->addButton(QStringLiteral("Применить и закрыть"),
                                               QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
    connect(okButton, &QPushButton::clicked, this, [this] {
        if (apply())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    resize(900, 700);
}

QString TemplateEditor::errorText() const
{
    return m_status->property("error").toBool() ? m_status->text() : QString();
}

bool TemplateEditor::apply()
{
    try {
        BusyProgress progress(windowTitle(), this);
        m_report.replaceTemplate(m_edit->toPlainText(), &progress);
    } catch (const WorkStopped &) {
        m_status->setProperty("error", false);
        m_status->setStyleSheet(QString());
        m_status->setText(QStringLiteral("Применение шаблона прервано: отчет остался прежним"));
        return false;
    } catch (const TemplateError &e) {
        m_status->setProperty("error", true);
        m_status->setStyleSheet(QStringLiteral("color: #b00000"));
        m_status->setText(e.message());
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
        m_status->setProperty("error", true);
        m_status->setStyleSheet(QStringLiteral("color: #b00000"));
        m_status->setText(e.message());
        return false;
    }
    m_status->setProperty("error", false);
    m_status->setStyleSheet(QString());
    m_status->setText(QStringLiteral("Шаблон применен: страниц %1").arg(m_report.pageCount()));
    Q_EMIT applied();
    return true;
}

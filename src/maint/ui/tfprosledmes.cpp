#include "tfprosledmes.h"
#include "core/longoperation.h"
#include "core/prompter.h"
#include "ui/windowplacement.h"

#include <QListWidget>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

bool SledMesRun = false;

TFProSledMes::TFProSledMes(QWidget *parent) : LirvenaDialog(parent)
{
    // Only a close box; above the other windows. The caption names the operation, so the
    // window is told apart in the task bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Переход на следующий месяц"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    PrBar = new QProgressBar(this);
    PrBar->setObjectName(QStringLiteral("PrBar"));
    PrBar->setTextVisible(false);
    PrBar->setFixedHeight(20);
    PrBar->setRange(0, 1);
    PrBar->setValue(0);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    layout->addWidget(PrBar);
    layout->addWidget(ListBox1, 1);
    // Wide enough for the line naming the archive, without a scroll bar.
    const int archiveLine = ListBox1->fontMetrics().horizontalAdvance(
        QStringLiteral("Архив backups/Lirvena-20261231-235959-before-close.zip - Сохранен"));
    resize(std::max(440, archiveLine + 40), 146);
}

bool TFProSledMes::FormCloseQuery()
{
    if (!SledMesRun)
        return true;
    return Prompter::instance().ask(Prompter::Kind::Warning, QString::fromUtf8(StopQuestion));
}

bool TFProSledMes::queryClose()
{
    return FormCloseQuery();
}

QStringList TFProSledMes::lines() const
{
    QStringList out;
    for (int i = 0; i < ListBox1->count(); ++i)
        out << ListBox1->item(i)->text();
    return out;
}

void TFProSledMes::started(int items)
{
    // A maximum of 0 would turn the bar into a busy indicator; an empty one stays empty.
    PrBar->setRange(0, std::max(1, items));
    PrBar->setValue(0);
}

void TFProSledMes::addLine(const QString &text)
{
    ListBox1->addItem(text);
    ListBox1->scrollToBottom();
}

void TFProSledMes::advanced(int done)
{
    if (done >= 0)
        PrBar->setValue(std::min(done, PrBar->maximum()));
    // Ten thousand goods need not mean ten thousand repaints.
    if (done > 0 && done < PrBar->maximum() && m_sinceEvents.isValid()
        && m_sinceEvents.elapsed() < 15)
        return;
    // The close holds its transaction: other windows may look, not write, meanwhile.
    LongOperation::processEvents();
    m_sinceEvents.start();
}

void TFProSledMes::backupProgress(const QString & /*stage*/, double done)
{
    // The bar measures the archive until the goods start.
    PrBar->setRange(0, 1000);
    PrBar->setValue(int(std::clamp(done, 0.0, 1.0) * 1000));
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < 15)
        return;
    LongOperation::processEvents();
    m_sinceEvents.start();
}

bool TFProSledMes::stopRequested()
{
    return !isVisible();
}

#pragma once
// The analytics at the size of a large month: the summary indicators, the volume statement
// over every client, the profitability analysis over about 100 000 issue lines and the
// sales chart over the whole month.
class QString;
class QTextStream;

// Uses the large month at dbPath after the bonus calculation has left its points there;
// the file's money is overwritten. Needs a QGuiApplication (fonts).
void benchAnalytics(QTextStream &out, const QString &dbPath);

#pragma once
// The what-if bonus runs on a large month: a preview against the bonus calculation in the
// same rounds, two runs compared, one client's explanation with its contributors.
class QString;
class QTextStream;

// Uses the database at dbPath (made by the caller); its points and runs are overwritten.
void benchWhatIf(QTextStream &out, const QString &dbPath);

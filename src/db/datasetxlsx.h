#pragma once
// A list as an Excel book: the chosen fields of a dataset under their titles, its rows in
// the order and filter it shows them, numbers as numbers in the field's display format and
// dates as dates. Every list window writes its grid through here.
#include <QString>
#include <vector>

class Dataset;

struct XlsxListColumn {
    QString field;
    QString title;
};

// Refuses a target on the books; throws LirvenaError with one Russian line and then leaves
// any existing file as it was. title (the window's) heads the sheet when it is not empty.
void exportDatasetXlsx(const QString &path, const QString &title, const Dataset &dataset,
                       const std::vector<XlsxListColumn> &columns);

#pragma once
// The values of the client card ("Карточка клиента") as the directory fills and reads them,
// apart from any window: the card window only shows and edits one of these.
#include "core/currency.h"

#include <QString>
#include <optional>

struct ClientCard {
    qint64 code = 0;                    // "Код"
    QString name;                       // "Наименование"
    QString address;                    // "Адрес"
    QString passport;                   // "Паспорт"
    QString info;                       // "Доп.информация"
    std::optional<qint64> consultant;   // "Консультант", empty reads as 0
    QString consultantName;             // the look-up result beside the consultant code
    bool consultantFound = false;       // black when found, red otherwise
    std::optional<Currency> volume;     // "Объем", empty reads as 0
    std::optional<Currency> reward;     // "Вознаграждение", shown only, never stored

    qint64 consultantOrZero() const { return consultant.value_or(0); }
    Currency volumeOrZero() const { return volume.value_or(Currency()); }
};

// Result of looking a consultant code up in the client table.
struct ConsultantLookup {
    bool found = false;
    QString text;   // the name, or the not-found text
};

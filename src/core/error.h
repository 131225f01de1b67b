#pragma once
// The one exception type of the program: an error that ends the current command and is
// shown to the user with its own text (a database refusal, a bad file, a bad number).
#include <QString>
#include <stdexcept>

class LirvenaError : public std::runtime_error
{
public:
    explicit LirvenaError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

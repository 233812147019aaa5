#pragma once
// The one base of every failure whose message is shown to the user as it
// stands (the database's, the journal's, the ports', the report's). A front
// end that treats them alike catches Error; one that tells them apart
// catches the derived class.

#include <QByteArray>
#include <QString>

#include <exception>

namespace lavron3 {

class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace lavron3

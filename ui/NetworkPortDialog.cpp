/*
 * Builds a dialog that asks for a serial device server's host and TCP port for one COM number. The
 * fields start from the current binding, or from kDefaultTcpPort with an empty host. On OK,
 * accept() first turns the fields into an address with MakeNetworkAddress and then runs the given
 * check, which connects while a wait cursor shows. Only when both succeed is the address kept and
 * the dialog closed. Otherwise the reason appears in the red problem label and the dialog stays
 * open, so callers read address() only after exec() returns Accepted.
 */
#include "NetworkPortDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lavron3 {

NetworkPortDialog::NetworkPortDialog(int number, const std::optional<NetworkAddress> &current, Check check, QWidget *parent)
    : QDialog(parent), m_check(std::move(check))
{
    setObjectName(QStringLiteral("NetworkPortDialog"));
    setWindowTitle(QStringLiteral("Сетевой порт COM%1").arg(number));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("Прибор подключён к серверу последовательного порта (ser2net или\n"
                                            "аппаратный сервер) с управлением линией по RFC 2217."),
                             this);
    layout->addWidget(intro);
    auto *form = new QFormLayout;
    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("host"));
    m_host->setMaxLength(253);
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("tcpPort"));
    m_port->setRange(1, 65535);
    // The default is set before the current binding is applied, so an existing binding's port
    // overrides it.
    m_port->setValue(kDefaultTcpPort);
    if (current) {
        m_host->setText(current->host);
        m_port->setValue(current->port);
    }
    form->addRow(QStringLiteral("Адрес сервера:"), m_host);
    form->addRow(QStringLiteral("TCP-порт:"), m_port);
    layout->addLayout(form);
    auto *warning = new QLabel(QStringLiteral("RFC 2217 не шифрует и не проверяет, кто подключается:\n"
                                              "держите сервер в VPN или закрытой сети."),
                               this);
    layout->addWidget(warning);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
    m_problem->setWordWrap(true);
    // Hidden until accept() has something to say: first the progress text, then any failure
    // reason.
    m_problem->hide();
    layout->addWidget(m_problem);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes to the overridden accept(), so the dialog can only close as accepted once the
    // address has been built and checked.
    connect(buttons, &QDialogButtonBox::accepted, this, &NetworkPortDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NetworkPortDialog::reject);
    layout->addWidget(buttons);
}

void NetworkPortDialog::accept()
{
    QString why;
    // When host and port do not form an address, why receives MakeNetworkAddress's reason, address
    // is empty and no connection is tried.
    const std::optional<NetworkAddress> address = MakeNetworkAddress(m_host->text(), m_port->value(), &why);
    if (address && m_check) {
        // The connection takes a moment (seconds for a server that does not
        // answer): say so while it runs.
        m_problem->setText(QStringLiteral("Соединение с %1…").arg(address->text()));
        m_problem->show();
        // The check runs on this thread and returns only after its connection attempt; the
        // override cursor is pushed before it and restored after it.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        why = m_check(*address);
        QApplication::restoreOverrideCursor();
        // An empty answer means the connection worked; the prefix tells the user the failure came
        // from the server, not from the fields.
        if (!why.isEmpty())
            why = QStringLiteral("Нет связи с сервером порта: ") + why;
    }
    // With no check given, a well-formed address is accepted without any connection.
    if (!why.isEmpty()) {
        m_problem->setText(why);
        m_problem->show();
        // Room for the reason, whatever its length.
        layout()->activate();
        // Only the height may grow, so a long reason gets room without the dialog shrinking or
        // changing width.
        resize(width(), qMax(height(), sizeHint().height()));
        return;
    }
    // m_address is set only here, so it stays unset after Cancel or a failed attempt.
    m_address = address;
    QDialog::accept();
}

} // namespace lavron3

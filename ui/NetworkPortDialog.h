#pragma once
// "Сетевой порт": the host and TCP port of a serial device server for a COM
// number. OK keeps them only once a connection to the server has worked
// (the check given); otherwise the dialog stays open with the reason.

#include "link/NetworkAddress.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace lavron3 {

class NetworkPortDialog : public QDialog
{
    Q_OBJECT
public:
    // check: connects to the server; the reason it failed, or empty.
    using Check = std::function<QString(const NetworkAddress &)>;

    NetworkPortDialog(int number, const std::optional<NetworkAddress> &current, Check check, QWidget *parent = nullptr);

    // The address kept (after exec() returned Accepted).
    const std::optional<NetworkAddress> &address() const { return m_address; }

    QLineEdit *hostEdit() const { return m_host; }
    QSpinBox *portEdit() const { return m_port; }
    QLabel *problemLabel() const { return m_problem; }

    static constexpr int kDefaultTcpPort = 2000;

public slots:
    void accept() override;

private:
    Check m_check;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLabel *m_problem;
    std::optional<NetworkAddress> m_address;
};

} // namespace lavron3

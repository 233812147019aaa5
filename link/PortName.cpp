#include "PortName.h"

#include <QFileInfo>

namespace lavron3 {

QString ResolvePortDevice(int portNumber, const QString &appDir)
{
#ifdef Q_OS_WIN
    Q_UNUSED(appDir);
    return QStringLiteral("COM%1").arg(portNumber);
#else
    QString dir = appDir;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString link = dir + QStringLiteral("ports/COM%1").arg(portNumber);
    const QFileInfo info(link);
    if (info.exists() || info.isSymLink())
        return link;
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

} // namespace lavron3

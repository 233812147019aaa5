#pragma once
// Logging category of the serial link: every byte on the wire and every DTR
// change at debug level. Off by default; turn it on with
// QT_LOGGING_RULES="lavron3.link.debug=true".

#include <QLoggingCategory>

namespace lavron3 {
Q_DECLARE_LOGGING_CATEGORY(lcLink)
}

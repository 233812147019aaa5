#pragma once
// Answers every modal message box as a user would (OK), remembering its
// caption and text, so that window tests never hang on a box.

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <functional>

struct SeenBox
{
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QImage image;   // the box as it was shown (for the README's pictures)
};

class BoxAnswerer : public QObject
{
public:
    BoxAnswerer()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->property("answered").toBool() || (holdWhile && holdWhile()))
                return;
            box->setProperty("answered", true);
            boxes.append({box->windowTitle(), box->text(), box->icon(), box->grab().toImage()});
            box->done(QMessageBox::Ok);
        });
        m_timer.start();
    }
    QList<SeenBox> boxes;
    // While this says so, a box stays open (a user who has not read it yet).
    std::function<bool()> holdWhile;

private:
    QTimer m_timer;
};

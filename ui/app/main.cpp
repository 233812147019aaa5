// Program entry: the one window of the programmer.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::asprintf("Программатор ЛАВРОН-3  V%2.2d.%2.2d.%2.2d", 2, 1, 4));
    window.resize(879, 634);
    window.show();
    return app.exec();
}

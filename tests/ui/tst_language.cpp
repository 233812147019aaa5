// Qt's own texts in Russian under an English (C) locale: the standard
// buttons of a box, the line edit's menu beside the object name, and Qt's
// own file dialog, after the program's start-up has installed them.

#include "ui/MainWindow.h"
#include "ui/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

using namespace lavron3;

namespace {

// A caption without its access-key mark and its shortcut ("&Копировать\tCtrl+C").
QString plain(QString text)
{
    text = text.section(QLatin1Char('\t'), 0, 0);
    return text.remove(QLatin1Char('&'));
}

QStringList actionTexts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            out << plain(a->text());
    return out;
}

bool hasLatinWord(const QString &text)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]{3,}"));
    return latin.match(text).hasMatch();
}

} // namespace

class TstLanguage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
#ifndef Q_OS_WIN
        // (Windows takes its locale from the user's settings, not from LANG.)
        QCOMPARE(QLocale::system().language(), QLocale::C);
#endif
        // What the program's start-up does.
        m_loaded = SetUpApplication(*qApp);
        QVERIFY2(!m_loaded.isEmpty(), "qtbase_ru.qm not found (scripts/deps.sh installs qt6-translations-l10n)");
#ifdef LAVRON3_QT_TRANSLATIONS_EMBEDDED
        // The Windows build carries the catalogue inside the executable.
        QCOMPARE(m_loaded, QStringLiteral(":/lavron3/translations/qtbase_ru.qm"));
#else
        QVERIFY2(!m_loaded.startsWith(QLatin1Char(':')), qPrintable(m_loaded));
#endif
    }

    void standardButtons()
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Error"), QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No | QMessageBox::Save);
        QCOMPARE(plain(box.button(QMessageBox::Cancel)->text()), QStringLiteral("Отмена"));
        QCOMPARE(plain(box.button(QMessageBox::Yes)->text()), QStringLiteral("Да"));
        QCOMPARE(plain(box.button(QMessageBox::No)->text()), QStringLiteral("Нет"));
        QCOMPARE(plain(box.button(QMessageBox::Save)->text()), QStringLiteral("Сохранить"));
        // The box's own caption is the program's, as it stands.
        QCOMPARE(box.windowTitle(), QStringLiteral("Error"));
    }

    void lineEditMenuBesideTheObjectName()
    {
        FormState form;
        TForm1 window(form);
        QLineEdit *edit = window.objName()->lineEdit();
        QVERIFY(edit);
        edit->setText(QStringLiteral("Склад"));
        edit->selectAll();
        std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
        const QStringList texts = actionTexts(menu.get());
        QVERIFY2(texts.size() >= 6, qPrintable(texts.join(QLatin1Char('|'))));
        for (const QString &t : texts)
            QVERIFY2(!hasLatinWord(t), qPrintable(t));
        const QString all = texts.join(QLatin1Char('|'));
        for (const QString &word : {QStringLiteral("Отменить"), QStringLiteral("Повторить"), QStringLiteral("Вырезать"),
                                    QStringLiteral("Копировать"), QStringLiteral("Вставить"), QStringLiteral("Удалить")})
            QVERIFY2(all.contains(word), qPrintable(word + QStringLiteral(" in ") + all));
    }

    void fileDialog()
    {
        // Qt's own dialog, as "Отчёт…" shows it where the system has none.
        QFileDialog dialog(nullptr, QStringLiteral("Отчёт"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QStringList shown;
        for (const QAbstractButton *b : dialog.findChildren<QAbstractButton *>())
            if (b->isVisible() && !b->text().isEmpty())
                shown << plain(b->text());
        for (const QLabel *l : dialog.findChildren<QLabel *>())
            if (l->isVisible() && !l->text().isEmpty())
                shown << l->text();
        QVERIFY2(shown.size() >= 4, qPrintable(shown.join(QLatin1Char('|'))));
        for (const QString &t : shown)
            QVERIFY2(!hasLatinWord(t), qPrintable(t + QStringLiteral(" in ") + shown.join(QLatin1Char('|'))));
        const QString all = shown.join(QLatin1Char('|'));
        QVERIFY2(all.contains(QStringLiteral("Отмена")) && all.contains(QStringLiteral("Сохранить")), qPrintable(all));
        dialog.reject();
    }

private:
    QString m_loaded;
};

int main(int argc, char *argv[])
{
    // An English system: the C locale, whatever the machine has.
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    qputenv("LANGUAGE", "C");
    QApplication app(argc, argv);
    TstLanguage t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_language.moc"

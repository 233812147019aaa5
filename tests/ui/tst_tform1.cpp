// The window's widgets, clicked and typed as a user would.
#include "model/EventNames.h"
#include "ui/KeyListView.h"
#include "ui/SpinEdit.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

using namespace lavron3;

namespace {

// Pixels of `image` within a few levels of `colour` in every channel: the
// inside of glyphs drawn in that colour.
int pixelsNear(const QImage &image, const QColor &colour)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAbs(qRed(line[x]) - colour.red()) <= 24 && qAbs(qGreen(line[x]) - colour.green()) <= 24
                && qAbs(qBlue(line[x]) - colour.blue()) <= 24)
                ++n;
    }
    return n;
}

// Each test builds its own Fixture, so no state carries from one row to the next. The form is
// declared before the window, so it is constructed first and the window is given a complete
// FormState. At destruction the order reverses and the window goes first.
struct Fixture
{
    FormState form;
    TForm1 window{form};
    // Sets up the start state the tests take for granted: the title, the start events, WithoutLock
    // applied with no sender, and a delete-all caption containing "\r", which startUpLook expects
    // to see as "\n" on the button.
    Fixture()
    {
        form.setTitle(QStringLiteral("Программатор ЛАВРОН-3  V02.01.04"));
        form.settings().selectStartEvents();
        form.WithoutLockClick(Sender::None);
        form.setDeleteAllCaption(QStringLiteral("Стереть\rвсе"));
        window.show();
        window.activateWindow();
        // The mouse clicks and grabs in the tests need a shown window that is actually exposed,
        // not just constructed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Item rectangles are in viewport coordinates, so the click goes to the viewport at the centre
    // of the rectangle the list reports for that item's box.
    void clickBox(int item)
    {
        KeyListView *list = window.touchMemory();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkBoxRect(item).center());
    }
    // Clicks 10 px inside the right edge of the item, halfway down. This is a point on the item
    // that the tests treat as its text, not its box.
    void clickText(int item)
    {
        KeyListView *list = window.touchMemory();
        const QRect r = list->visualRect(list->model()->index(item, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 10, r.center().y()));
    }
};

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows that QTest runs through
// the slot of the same name.
class TstTForm1 : public QObject
{
    Q_OBJECT
private slots:
    void startUpLook();
    void typingIntoSpinFields_data();
    void typingIntoSpinFields();
    void arrowsAndForbiddenKeys();
    void spinFieldChangesOnlyByOneStep_data();
    void spinFieldChangesOnlyByOneStep();
    void heldArrowStepsOncePerDeliveredPress_data();
    void heldArrowStepsOncePerDeliveredPress();
    void typingFilter_data();
    void typingFilter();
    void fireZoneByClick();
    void zoneListChoiceRunsExclusion();
    void keyListWithAndWithoutLock();
    void deleteButtons();
    void f1WithAnyModifier_data();
    void f1WithAnyModifier();
    void objectNameKeepsTypedText();
    void controlsAtTheirPlaces();
    void disabledControlsLookDisabled_data();
    void disabledControlsLookDisabled();
    void grabForReadme();
};

// Checks the window right after the Fixture and before any input. Zone texts are compared after
// trimmed(), so surrounding blanks in the list entries do not matter.
void TstTForm1::startUpLook()
{
    Fixture f;
    QCOMPARE(f.window.windowTitle(), QStringLiteral("Программатор ЛАВРОН-3  V02.01.04"));
    QCOMPARE(f.window.zone(Zone::Zone1Open)->currentText().trimmed(), QStringLiteral("ТРЕВОГА ЗОНЫ 1"));
    QCOMPARE(f.window.zone(Zone::Zone2Open)->currentText().trimmed(), QStringLiteral("ТРЕВОГА ЗОНЫ 2"));
    QCOMPARE(f.window.zone(Zone::Zone3Open)->currentText().trimmed(), QStringLiteral("ПОЖАР В ЗОНЕ 3."));
    // Every zone list holds 256 event entries. zoneListChoiceRunsExclusion relies on this when it
    // moves down the list.
    QCOMPARE(f.window.zone(Zone::Zone1Open)->count(), 256);
    // Zone 3 starts as a fire zone. Its list is disabled and shows the fire text, SilentAlarm3 is
    // disabled and AtHomeAlone is enabled; fireZoneByClick reverses all of this.
    QVERIFY(!f.window.zone(Zone::Zone3Open)->isEnabled());
    QVERIFY(f.window.zone(Zone::Zone1Close)->isHidden());
    QVERIFY(!f.window.check(Check::SilentAlarm3)->isEnabled());
    QVERIFY(f.window.check(Check::AtHomeAlone)->isEnabled());
    QVERIFY(f.window.check(Check::WithoutLock)->isChecked());
    QVERIFY(f.window.curVersion()->isHidden());
    QCOMPARE(f.window.deleteAll()->text(), QStringLiteral("Стереть\nвсе"));
    QCOMPARE(f.window.supportVer()->count(), 3);
    QCOMPARE(f.window.supportVer()->item(0)->text(), QStringLiteral("V02.02"));
    // GlitchDelay starts at 500. The step tests below count their arithmetic from this value.
    QCOMPARE(f.window.spin(Spin::GlitchDelay)->text(), QStringLiteral("500"));
    // The key poll runs every 300 ms.
    const QTimer *timer1 = f.window.findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(timer1);
    QCOMPARE(timer1->interval(), 300);
}

// The Spin column is stored as an int and cast back with Spin(spin) in the test. "whileFocused" is
// the text as typed; "afterLeaving" is the text once focus has moved away.
void TstTForm1::typingIntoSpinFields_data()
{
    QTest::addColumn<int>("spin");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("whileFocused");
    QTest::addColumn<QString>("afterLeaving");
    // The field's tooltip: what the panel will hold of a value it cannot
    // hold exactly; nothing otherwise.
    QTest::addColumn<QString>("tip");
    // ArmDelay keeps 7 and 45 on leaving, but the tooltip says the panel will hold 6 and 44.
    QTest::newRow("arm 7 stays") << int(Spin::ArmDelay) << QStringLiteral("7") << QStringLiteral("7") << QStringLiteral("7")
                                 << QStringLiteral("7 (в приборе будет 6)");
    QTest::newRow("arm 45 stays") << int(Spin::ArmDelay) << QStringLiteral("45") << QStringLiteral("45") << QStringLiteral("45")
                                  << QStringLiteral("45 (в приборе будет 44)");
    // 600 stays visible while typing and becomes 500 only on focus-out. The clamp to ArmDelay's
    // maximum waits until the user leaves the field.
    QTest::newRow("arm 600 becomes 500") << int(Spin::ArmDelay) << QStringLiteral("600") << QStringLiteral("600") << QStringLiteral("500")
                                         << QString();
    QTest::newRow("bounce 510") << int(Spin::GlitchDelay) << QStringLiteral("510") << QStringLiteral("510") << QStringLiteral("510")
                                << QStringLiteral("510 (в приборе будет 500)");
    // The letter is dropped as it is typed, so "1a2" never appears and the field reads "12" at
    // once.
    QTest::newRow("letters are not taken") << int(Spin::LockTime) << QStringLiteral("1a2") << QStringLiteral("12") << QStringLiteral("12")
                                           << QString();
    // 0 is accepted while typing and raised to 1 on leaving, which is DevNumber's lowest value.
    QTest::newRow("device 0 becomes 1") << int(Spin::DevNumber) << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("1")
                                        << QString();
}

void TstTForm1::typingIntoSpinFields()
{
    QFETCH(int, spin);
    QFETCH(QString, typed);
    QFETCH(QString, whileFocused);
    QFETCH(QString, afterLeaving);
    QFETCH(QString, tip);
    Fixture f;
    SpinEdit *field = f.window.spin(Spin(spin));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // Selecting everything and pressing Delete empties the field, so the typed text replaces the
    // start value instead of being added to it.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, typed);
    QCOMPARE(field->text(), whileFocused);
    // The settings follow the raw text during typing, not only after the field loses focus.
    QCOMPARE(f.form.settings().text(Spin(spin)), whileFocused);
    f.window.objName()->setFocus();     // leave the field
    QTRY_VERIFY(!field->hasFocus());
    QCOMPARE(field->text(), afterLeaving);
    // After leaving, the stored number is the clamped one. For example, the row typing 600 into
    // ArmDelay must read 500 here.
    QCOMPARE(f.form.settings().value(Spin(spin)), afterLeaving.toInt());
    // An empty expected tip means no tooltip at all. Otherwise the tooltip must begin with the tip
    // followed by a newline; whatever comes after is not checked.
    if (tip.isEmpty())
        QCOMPARE(field->toolTip(), QString());
    else
        QVERIFY2(field->toolTip().startsWith(tip + QLatin1Char('\n')), qPrintable(field->toolTip()));
}

// One Up from 500 gives 520. Two Downs from there give 480, which shows the step is 20 in both
// directions.
void TstTForm1::arrowsAndForbiddenKeys()
{
    Fixture f;
    SpinEdit *field = f.window.spin(Spin::GlitchDelay);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(f.form.settings().value(Spin::GlitchDelay), 520);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(field->text(), QStringLiteral("480"));
    // No focus change is needed here. A value of 9000 set through the settings is clamped straight
    // away to 5000, which the field shows.
    f.form.settings().setValue(Spin::GlitchDelay, 9000);   // set by the program: clamped at once
    QCOMPARE(field->text(), QStringLiteral("5000"));
}

// Every row starts from 500 with step 20 and performs one gesture, so the expected value is 500,
// 520, 480 or 540. A wheel delta of 120 is one notch.
void TstTForm1::spinFieldChangesOnlyByOneStep_data()
{
    // GlitchDelay starts at 500, its step is 20. Each row is one gesture.
    QTest::addColumn<QString>("gesture");   // "key", "wheel", "click up", "click down"
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<int>>("wheelDeltas");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("expected");

    // Modifiers go into the rows as ints and are turned back into Qt::KeyboardModifiers in the
    // test.
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    const QList<int> noWheel;
    QTest::newRow("Up") << "key" << int(Qt::Key_Up) << none << noWheel << true << 520;
    QTest::newRow("Down") << "key" << int(Qt::Key_Down) << none << noWheel << true << 480;
    QTest::newRow("Ctrl+Up: still one step") << "key" << int(Qt::Key_Up) << ctrl << noWheel << true << 520;
    QTest::newRow("Ctrl+Down: still one step") << "key" << int(Qt::Key_Down) << ctrl << noWheel << true << 480;
    QTest::newRow("PageUp does nothing") << "key" << int(Qt::Key_PageUp) << none << noWheel << true << 500;
    QTest::newRow("PageDown does nothing") << "key" << int(Qt::Key_PageDown) << none << noWheel << true << 500;
    QTest::newRow("up arrow button") << "click up" << 0 << none << noWheel << true << 520;
    QTest::newRow("down arrow button") << "click down" << 0 << none << noWheel << true << 480;
    QTest::newRow("Ctrl+up arrow button") << "click up" << 0 << ctrl << noWheel << true << 520;
    // The arrow button steps even when another field holds the focus. The wheel does not (last
    // row).
    QTest::newRow("arrow button of a field without focus") << "click up" << 0 << none << noWheel << false << 520;
    QTest::newRow("wheel, focused") << "wheel" << 0 << none << QList<int>{120} << true << 520;
    QTest::newRow("wheel back, focused") << "wheel" << 0 << none << QList<int>{-120} << true << 480;
    QTest::newRow("wheel with Ctrl, focused") << "wheel" << 0 << ctrl << QList<int>{120} << true << 520;
    // 240 is two notches in one event and gives two steps: 500 + 2*20 = 540.
    QTest::newRow("two notches at once") << "wheel" << 0 << none << QList<int>{240} << true << 540;
    // 60+60+60 = 180 is one whole notch plus a 60 remainder, so only one step happens: 520.
    QTest::newRow("half notches add up") << "wheel" << 0 << none << QList<int>{60, 60, 60} << true << 520;
    // Two full notches over a field without focus leave the value at 500.
    QTest::newRow("wheel over a field without focus") << "wheel" << 0 << none << QList<int>{120, 120} << false << 500;
}

void TstTForm1::spinFieldChangesOnlyByOneStep()
{
    QFETCH(QString, gesture);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QList<int>, wheelDeltas);
    QFETCH(bool, focused);
    QFETCH(int, expected);

    Fixture f;
    SpinEdit *field = f.window.spin(Spin::GlitchDelay);
    // ArmDelay takes the focus in the rows where GlitchDelay must not have it.
    QWidget *other = f.window.spin(Spin::ArmDelay);
    (focused ? static_cast<QWidget *>(field) : other)->setFocus();
    QTRY_VERIFY(focused ? field->hasFocus() : other->hasFocus());
    const auto mods = Qt::KeyboardModifiers(modifiers);

    if (gesture == "key") {
        QTest::keyClick(field, Qt::Key(key), mods);
    } else if (gesture == "wheel") {
        // Each delta is sent as its own wheel event at the field's centre, with a vertical angle
        // delta and no pixel delta. This lets the half-notch row arrive in three separate parts.
        const QPointF at = field->rect().center();
        for (int delta : wheelDeltas) {
            QWheelEvent wheel(at, field->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(field, &wheel);
        }
    } else {
        // The arrow buttons where the style draws them.
        QStyleOptionSpinBox opt;
        // Fills the style option as a spin box would, with both step directions enabled, so the
        // style reports where it places both buttons. Fixed coordinates would depend on the style
        // in use.
        opt.initFrom(field);
        opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown
            | QStyle::SC_SpinBoxEditField;
        opt.buttonSymbols = field->buttonSymbols();
        opt.frame = field->hasFrame();
        opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const auto sub = gesture == "click up" ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown;
        const QRect button = field->style()->subControlRect(QStyle::CC_SpinBox, &opt, sub, field);
        // An empty rectangle means the style has no such button. A click there would test nothing.
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(field, Qt::LeftButton, mods, button.center());
    }
    // The settings and the visible text must agree on a single step. For example, "Ctrl+Up" must
    // give 520, not a larger jump.
    QCOMPARE(f.form.settings().value(Spin::GlitchDelay), expected);
    QCOMPARE(field->text(), QString::number(expected));
    // The wheel never takes the focus from where it was.
    if (gesture == "wheel")
        QCOMPARE(field->hasFocus(), focused);
    QVERIFY(!field->isAccelerated());    // a held arrow keeps its pace and its step
}

// Each row sends one first press, then `repeats` auto-repeated presses `gap` ms apart. The
// expected result is repeats + 1 steps.
void TstTForm1::heldArrowStepsOncePerDeliveredPress_data()
{
    // A held arrow key: its first press, then the presses the system repeats
    // (autoRepeat set; X11 sends a repeated release before each), `gap` ms
    // apart; the key is let go `hold` ms after the last one.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("repeatedReleases");
    QTest::addColumn<int>("hold");
    QTest::newRow("Up held, 20 repeats at 30 ms (Windows)") << int(Qt::Key_Up) << 20 << 30 << false << 0;
    QTest::newRow("Down held, 20 repeats at 30 ms (X11)") << int(Qt::Key_Down) << 20 << 30 << true << 0;
    QTest::newRow("a slow repeat rate: 7 repeats at 110 ms") << int(Qt::Key_Up) << 7 << 110 << true << 0;
    // Two repeats then a one-second hold give 3 steps (560). Holding the key produces no steps of
    // the field's own once the delivered presses stop.
    QTest::newRow("the repeats stop, the key stays down 1 s") << int(Qt::Key_Up) << 2 << 30 << false << 1000;
}

void TstTForm1::heldArrowStepsOncePerDeliveredPress()
{
    QFETCH(int, key);
    QFETCH(int, repeats);
    QFETCH(int, gap);
    QFETCH(bool, repeatedReleases);
    QFETCH(int, hold);
    Fixture f;
    SpinEdit *field = f.window.spin(Spin::GlitchDelay);   // 500, step 20
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    int steps = 0;
    // Counts every spinChanged emission for GlitchDelay. A step that changes the value without
    // emitting, or one that emits twice, breaks the count below.
    connect(&f.form.settings(), &Settings::spinChanged, field, [&steps](Spin s) {
        if (s == Spin::GlitchDelay)
            ++steps;
    });
    // Builds each key event by hand with an empty text and the chosen autoRepeat flag, and sends
    // it straight to the field.
    auto send = [&](QEvent::Type type, bool autoRepeat) {
        QKeyEvent e(type, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(field, &e);
    };
    send(QEvent::KeyPress, false);
    for (int i = 0; i < repeats; ++i) {
        QTest::qWait(gap);
        // X11-style rows put a release, also flagged autoRepeat, before each repeated press. The
        // field must not treat that release as the end of the hold.
        if (repeatedReleases)
            send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    QTest::qWait(hold);
    send(QEvent::KeyRelease, false);
    QTest::qWait(300);   // nothing steps after the key is up either
    const int sign = key == Qt::Key_Up ? 1 : -1;
    // Example: 20 repeats with Up give 21 steps and 500 + 20*21 = 920; with Down, 500 - 420 = 80.
    QCOMPARE(steps, repeats + 1);
    QCOMPARE(f.form.settings().value(Spin::GlitchDelay), 500 + sign * 20 * (repeats + 1));
    QCOMPARE(field->text(), QString::number(500 + sign * 20 * (repeats + 1)));
}

// Each row is applied to an empty LockTime field. The expected value is what the field and the
// settings hold afterwards.
void TstTForm1::typingFilter_data()
{
    // The field starts empty, in a Russian locale (decimal separator ",").
    QTest::addColumn<QString>("gesture");   // "type", "alt", "altgr", "paste"
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("digits, signs, separator") << "type" << "+-12,3" << "+-12,3";
    QTest::newRow("letters and blanks are not taken") << "type" << "1a 2" << "12";
    // Under the Russian locale "." is not the separator, so it is dropped and "1.5" becomes "15".
    QTest::newRow("another locale's separator") << "type" << "1.5" << "15";
    QTest::newRow("Backspace is a control key") << "type" << "12\b3" << "13";
    // Only ASCII digits are taken. Digits from other scripts are refused, whether alone or mixed
    // with ASCII digits (the Devanagari row keeps just "1").
    QTest::newRow("Arabic-Indic digits") << "type" << "\u0661\u0662" << "";
    QTest::newRow("full-width digits") << "type" << "\uFF11\uFF12" << "";
    QTest::newRow("Devanagari digit among ASCII ones") << "type" << "1\u0967" << "1";
    // Alt with a letter is refused, but Alt with a digit still types the digit.
    QTest::newRow("letter with Alt") << "alt" << "x" << "";
    QTest::newRow("digit with Alt") << "alt" << "5" << "5";
    // AltGr is modelled as Ctrl+Alt. Anything typed with it is refused, even a plain letter.
    QTest::newRow("character with AltGr") << "altgr" << "\u20AC" << "";
    QTest::newRow("letter with AltGr") << "altgr" << "q" << "";
    QTest::newRow("paste of a number") << "paste" << "-123" << "-123";
    // A paste is taken whole or not at all. One character the filter refuses, including a blank,
    // tab or line break, leaves the field empty.
    QTest::newRow("paste with a letter: refused whole") << "paste" << "12a" << "";
    QTest::newRow("paste with a blank: refused whole") << "paste" << "1 000" << "";
    QTest::newRow("paste of Arabic-Indic digits") << "paste" << "\u0661\u0662" << "";
    QTest::newRow("paste with a line break") << "paste" << "12\n" << "";
    QTest::newRow("paste with a tab") << "paste" << "1\t2" << "";
}

void TstTForm1::typingFilter()
{
    QFETCH(QString, gesture);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    Fixture f;
    SpinEdit *field = f.window.spin(Spin::LockTime);
    // The Russian locale makes "," the decimal separator, which the rows depend on.
    field->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QCOMPARE(field->text(), QString());

    if (gesture == "type") {
        // "\b" becomes a Backspace key. ASCII characters go through keyClicks. Other characters
        // are sent as a press with key code 0 that carries only the text.
        for (QChar c : input) {
            if (c == QLatin1Char('\b'))
                QTest::keyClick(field, Qt::Key_Backspace);
            else if (c.unicode() < 0x80)
                QTest::keyClicks(field, QString(c));
            else {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &press);
            }
        }
    } else if (gesture == "alt" || gesture == "altgr") {
        const auto mods = gesture == "alt" ? Qt::KeyboardModifiers(Qt::AltModifier)
                                           : Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
        // The key code is the code of the upper-cased character; for example "x" becomes 'X',
        // which is the value of Qt::Key_X. The text is the character itself.
        QKeyEvent press(QEvent::KeyPress, input.at(0).toUpper().unicode(), mods, input);
        QApplication::sendEvent(field, &press);
    } else {
        // The paste goes through the application clipboard, whose text this replaces, followed by
        // Ctrl+V.
        QApplication::clipboard()->setText(input);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(field->text(), expected);
    // The settings hold exactly the text the field ended up with.
    QCOMPARE(f.form.settings().text(Spin::LockTime), expected);
}

void TstTForm1::fireZoneByClick()
{
    Fixture f;
    QCheckBox *fire = f.window.check(Check::FireZone3);
    // Clicks 8 px in from the left edge, halfway down. FireZone3 starts checked, so this click
    // unchecks it.
    QTest::mouseClick(fire, Qt::LeftButton, {}, QPoint(8, fire->height() / 2));
    QVERIFY(!f.form.settings().checked(Check::FireZone3));
    // With zone 3 no longer a fire zone, its list becomes enabled and shows the alarm text.
    // AtHomeAlone and SilentAlarm3 swap their enabled states.
    QVERIFY(f.window.zone(Zone::Zone3Open)->isEnabled());
    QCOMPARE(f.window.zone(Zone::Zone3Open)->currentText().trimmed(), QStringLiteral("ТРЕВОГА ЗОНЫ 3"));
    QVERIFY(!f.window.check(Check::AtHomeAlone)->isEnabled());
    QVERIFY(f.window.check(Check::SilentAlarm3)->isEnabled());
    // The second click checks the box again and brings back the fire text and the disabled list.
    QTest::mouseClick(fire, Qt::LeftButton, {}, QPoint(8, fire->height() / 2));
    QCOMPARE(f.window.zone(Zone::Zone3Open)->currentText().trimmed(), QStringLiteral("ПОЖАР В ЗОНЕ 3."));
    QVERIFY(!f.window.zone(Zone::Zone3Open)->isEnabled());
    // A change made by the program runs the same reaction.
    f.form.settings().setChecked(Check::FireZone3, false);
    QVERIFY(f.window.zone(Zone::Zone3Open)->isEnabled());
    QVERIFY(!f.window.check(Check::FireZone3)->isChecked());
}

// Zone1Close is set to 5 first, so the effect of the user's choice on it can be seen.
void TstTForm1::zoneListChoiceRunsExclusion()
{
    Fixture f;
    f.form.settings().setZoneIndex(Zone::Zone1Close, 5);
    QComboBox *list = f.window.zone(Zone::Zone1Open);
    list->setFocus();
    // Down moves Zone1Open to entry 99. This user choice clears Zone1Close to 0.
    QTest::keyClick(list, Qt::Key_Down);   // the user picks the next event
    QCOMPARE(f.form.settings().zoneIndex(Zone::Zone1Open), 99);
    QCOMPARE(f.form.settings().zoneIndex(Zone::Zone1Close), 0);
    f.form.settings().setZoneIndex(Zone::Zone1Close, 5);
    // The same kind of change made through the settings only moves the list to 3. Zone1Close keeps
    // its 5.
    f.form.settings().setZoneIndex(Zone::Zone1Open, 3);     // the program: no reaction
    QCOMPARE(list->currentIndex(), 3);
    QCOMPARE(f.form.settings().zoneIndex(Zone::Zone1Close), 5);
}

void TstTForm1::keyListWithAndWithoutLock()
{
    Fixture f;
    // At start, with WithoutLock in force, every slot's box is checked and disabled.
    for (int i = 0; i < kSlotCount; ++i) {
        QListWidgetItem *it = f.window.touchMemory()->item(i);
        QCOMPARE(it->checkState(), Qt::Checked);
        QVERIFY(!it->data(KeyListView::kItemEnabledRole).toBool());
    }
    // A key in slot 3; a disabled box does not toggle, but the item is selected.
    f.form.keyTable().putKey(2, KeyCode{1, 2, 3, 4, 5, 6, 0x0A}, kMarkArmed);
    f.form.ShowKeySlot(2);
    // The item text is the 1-based slot number with two digits, then the seven code bytes in
    // reverse order: {1,2,3,4,5,6,0x0A} shows as "0A 06 05 04 03 02 01".
    QCOMPARE(f.window.touchMemory()->item(2)->text(), QStringLiteral("03  0A 06 05 04 03 02 01"));
    f.clickBox(2);
    QCOMPARE(f.form.keyList().selected(), 2);
    // The disabled box did not toggle, so the mark is still 1, as putKey left it.
    QCOMPARE(int(f.form.keyTable().mark(2)), 1);

    // Clicking WithoutLock again means a lock is fitted. The mark of slot 2 drops to 0, the first
    // slot's box becomes enabled and slot 17's stays disabled.
    QTest::mouseClick(f.window.check(Check::WithoutLock), Qt::LeftButton, {}, QPoint(8, 8));   // a lock is fitted
    QCOMPARE(int(f.form.keyTable().mark(2)), 0);
    QVERIFY(f.window.touchMemory()->item(0)->data(KeyListView::kItemEnabledRole).toBool());
    QVERIFY(!f.window.touchMemory()->item(16)->data(KeyListView::kItemEnabledRole).toBool());

    f.clickText(2);                         // the text only selects
    QCOMPARE(f.window.touchMemory()->item(2)->checkState(), Qt::Unchecked);
    f.clickBox(2);                          // the box toggles and reports
    QCOMPARE(f.window.touchMemory()->item(2)->checkState(), Qt::Checked);
    QCOMPARE(int(f.form.keyTable().mark(2)), 1);
    f.window.touchMemory()->setFocus();
    // Space acts on the selected item, slot 2, and toggles its mark back from 1 to 0.
    QTest::keyClick(f.window.touchMemory(), Qt::Key_Space);   // space toggles the selected item
    QCOMPARE(int(f.form.keyTable().mark(2)), 0);

    f.clickBox(5);                          // another item: selected by the click on its box
    QCOMPARE(f.form.keyList().selected(), 5);
    QCOMPARE(f.window.touchMemory()->currentRow(), 5);
    // Clicking the box of an empty slot selects it, but its mark stays 0xFF.
    QCOMPARE(int(f.form.keyTable().mark(5)), 0xFF);   // empty slot stays empty
}

void TstTForm1::deleteButtons()
{
    Fixture f;
    // Slots 1 and 8 get a first byte and kMarkPresent, and are redrawn so the list shows them.
    for (int s : {0, 7}) {
        f.form.keyTable().slot(s)[0] = 0x33;
        f.form.keyTable().mark(s) = kMarkPresent;
        f.form.ShowKeySlot(s);
    }
    // With no item selected, Delete leaves slot 8 alone; its mark still reads 0.
    QTest::mouseClick(f.window.deleteKey(), Qt::LeftButton);   // nothing selected
    QCOMPARE(int(f.form.keyTable().mark(7)), 0);
    f.clickText(7);
    QTest::mouseClick(f.window.deleteKey(), Qt::LeftButton);
    // Once slot 8 is selected, Delete empties it. The mark becomes 0xFF and the text shrinks to
    // the number and a blank, "08 ".
    QCOMPARE(int(f.form.keyTable().mark(7)), 0xFF);
    QCOMPARE(f.window.touchMemory()->item(7)->text(), QStringLiteral("08 "));
    QTest::mouseClick(f.window.deleteAll(), Qt::LeftButton);
    for (int i = 0; i < kSlotCount; ++i) {
        // After delete-all every item reads like "01 " with its own number and is unchecked. Slot
        // 1 is cleared too, although nothing selected it.
        QCOMPARE(f.window.touchMemory()->item(i)->text(), QStringLiteral("%1 ").arg(i + 1, 2, 10, QLatin1Char('0')));
        QCOMPARE(f.window.touchMemory()->item(i)->checkState(), Qt::Unchecked);
    }
}

void TstTForm1::f1WithAnyModifier_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::newRow("F1") << int(Qt::NoModifier);
    QTest::newRow("Shift+F1") << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+F1") << int(Qt::ControlModifier);
    QTest::newRow("Alt+F1") << int(Qt::AltModifier);
}

// The key goes to whatever widget holds focus, here meant to be the ArmDelay field. F1 must reach
// helpRequested from inside a child control, whatever the modifier.
void TstTForm1::f1WithAnyModifier()
{
    QFETCH(int, modifiers);
    Fixture f;
    QSignalSpy spy(&f.window, &TForm1::helpRequested);
    f.window.spin(Spin::ArmDelay)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(spy.count(), 1);
    // F2 with the same modifier leaves the count at 1. Only F1 asks for help.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(spy.count(), 1);
}

void TstTForm1::objectNameKeepsTypedText()
{
    Fixture f;
    QComboBox *name = f.window.objName();
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("Sklad 1"));
    // Typing into the editable combo box updates the settings name as the user types.
    QCOMPARE(f.form.settings().objName(), QStringLiteral("Sklad 1"));
    // Replacing the list's entries does not overwrite the text the user typed. Picking an entry
    // afterwards does.
    f.form.settings().setObjectList({QStringLiteral("Аптека"), QStringLiteral("Банк")});
    QCOMPARE(name->count(), 2);
    QCOMPARE(name->currentText(), QStringLiteral("Sklad 1"));
    name->setCurrentIndex(1);
    QCOMPARE(f.form.settings().objName(), QStringLiteral("Банк"));
}

void TstTForm1::controlsAtTheirPlaces()
{
    Fixture f;
    QCOMPARE(f.window.programming()->geometry(), QRect(568, 504, 289, 25));
    QCOMPARE(f.window.spin(Spin::DevNumber)->geometry().topLeft().x(), 308);
    QCOMPARE(f.window.touchMemory()->geometry(), QRect(12, 16, 397, 233));
    // Two columns of sixteen: slot 17 starts the right column.
    KeyListView *list = f.window.touchMemory();
    QCOMPARE(list->visualRect(list->model()->index(16, 0)).top(), list->visualRect(list->model()->index(0, 0)).top());
    QVERIFY(list->visualRect(list->model()->index(16, 0)).left() > list->visualRect(list->model()->index(15, 0)).left());
    // Slot 16's bottom edge fits in the viewport, so the first column shows all sixteen without
    // scrolling.
    QVERIFY(list->visualRect(list->model()->index(15, 0)).bottom() <= list->viewport()->height());
    // Every label and control lies inside the client area, which keeps its
    // designed size whatever the window's.
    QWidget *client = f.window.client();
    QCOMPARE(client->size(), QSize(871, 600));
    int controls = 0;
    // Only direct children are checked, because deeper widgets are positioned relative to their
    // own parents. Hidden ones, such as the Zone1Close list, are skipped.
    for (QWidget *w : client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!w->isHidden()) {
            QVERIFY2(client->rect().contains(w->geometry()), qPrintable(w->objectName()));
            ++controls;
        }
    }
    // Requiring more than 30 visible controls stops the check from passing when almost no children
    // are found.
    QVERIFY(controls > 30);
    // Shrinking the window to 400x300 must not shrink the client area or move its controls.
    f.window.resize(400, 300);
    QCOMPARE(client->size(), QSize(871, 600));
    QCOMPARE(f.window.programming()->geometry(), QRect(568, 504, 289, 25));
    // Programming comes first in the window's tab order chain.
    QCOMPARE(f.window.tabOrderChain().first(), f.window.programming());
}

// The colour is the one the enabled control is drawn in. "how" picks what disables it: the link
// state, the FireZone3 option in either sense, or setEnabled on the control itself.
void TstTForm1::disabledControlsLookDisabled_data()
{
    // Each control drawn in a colour of its own, and what disables it: the
    // window's own state where it has one, otherwise the control itself.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("how");   // "no link", "fire zone", "no fire zone", "direct"
    const QColor navy(0, 0, 128), purple(128, 0, 128), red(255, 0, 0);
    // "no link" disables both Programming and RestoreFromDevice, whichever of the two the row
    // tests.
    QTest::newRow("ПРОГРАММИРОВАНИЕ without a link") << "Programming" << red << "no link";
    QTest::newRow("Восст. из ЛАВРОН without a link") << "RestoreFromDevice" << purple << "no link";
    QTest::newRow("zone 3 list with a fire zone 3") << "Zone3Open" << navy << "fire zone";
    QTest::newRow("SilentAlarm3 with a fire zone 3") << "SilentAlarm3" << navy << "fire zone";
    QTest::newRow("AtHomeAlone without a fire zone 3") << "AtHomeAlone" << navy << "no fire zone";
    QTest::newRow("Восст. из базы") << "Restore" << purple << "direct";
    QTest::newRow("Стереть все") << "DeleteAll" << purple << "direct";
    QTest::newRow("a settings field") << "GlitchDelay" << navy << "direct";
    QTest::newRow("COM-порт") << "ComPort" << navy << "direct";
    QTest::newRow("zone 1 list") << "Zone1Open" << navy << "direct";
    QTest::newRow("an option") << "Console" << navy << "direct";
    QTest::newRow("the firmware versions") << "SupportVer" << purple << "direct";
}

// A control is looked up by object name and then grabbed enabled, disabled and enabled again. The
// enabled and disabled pictures and palettes are compared.
void TstTForm1::disabledControlsLookDisabled()
{
    QFETCH(QString, control);
    QFETCH(QColor, colour);
    QFETCH(QString, how);
    Fixture f;
    QWidget *w = f.window.findChild<QWidget *>(control);
    QVERIFY(w);
    // on = true always means the control should end up enabled. For "fire zone" that means
    // unchecking FireZone3; for "no fire zone" it means checking it.
    auto setEnabledState = [&](bool on) {
        if (how == QLatin1String("no link")) {
            f.form.setProgrammingEnabled(on);
            f.form.setRestoreFromDeviceEnabled(on);
        } else if (how == QLatin1String("fire zone")) {
            f.form.settings().setChecked(Check::FireZone3, !on);
        } else if (how == QLatin1String("no fire zone")) {
            f.form.settings().setChecked(Check::FireZone3, on);
        } else {
            w->setEnabled(on);
        }
    };
    const QList<QPalette::ColorRole> textRoles = {QPalette::WindowText, QPalette::ButtonText, QPalette::Text};

    setEnabledState(true);
    QVERIFY(w->isEnabled());
    const QImage enabled = w->grab().toImage();
    // At least one pixel near the control's colour must appear, which shows its text or glyphs
    // really use that colour.
    QVERIFY2(pixelsNear(enabled, colour) > 0, "enabled, it is drawn in its own colour");
    // The same colour whether the window is active or not.
    for (QPalette::ColorRole role : textRoles) {
        QCOMPARE(w->palette().color(QPalette::Active, role), colour);
        QCOMPARE(w->palette().color(QPalette::Inactive, role), colour);
    }

    setEnabledState(false);
    QVERIFY(!w->isEnabled());
    const QImage disabled = w->grab().toImage();
    // Disabled, no pixel may be near its colour. The picture must also differ from the enabled
    // one, so a blank grab cannot pass.
    QCOMPARE(pixelsNear(disabled, colour), 0);
    QVERIFY(disabled != enabled);
    // Greyed as the desktop greys any disabled control.
    for (QPalette::ColorRole role : textRoles)
        QCOMPARE(w->palette().color(QPalette::Disabled, role), QApplication::palette(w).color(QPalette::Disabled, role));

    // And back: its own colour again.
    setEnabledState(true);
    // Enabling again must give back the very same picture, pixel for pixel.
    QCOMPARE(w->grab().toImage(), enabled);
}

void TstTForm1::grabForReadme()
{
    // The picture of the window in the README comes from here.
    Fixture f;
    // Slot 1 gets a key and the object name is filled in, so the picture shows both in use.
    f.form.keyTable().putKey(0, KeyCode{0x5D, 0x00, 0x00, 0x17, 0x3C, 0xA2, 0x01}, kMarkArmed);
    f.form.ShowKeySlot(0);
    f.form.settings().setObjName(QStringLiteral("Склад №2"));
    // The client area: all the window shows where it fits on the screen
    // (tst_window_geometry), whatever the size of the test's screen.
    const QImage shot = f.window.client()->grab().toImage();
    // The grab of the client area must be 871x600 whatever the screen size.
    QCOMPARE(shot.size(), QSize(871, 600));
    // LAVRON3_SCREENSHOT_DIR comes from the build as a string literal. It is joined to the file
    // name by adjacent-literal concatenation, and the check fails if the file cannot be written.
    const QString out = QStringLiteral(LAVRON3_SCREENSHOT_DIR "/lavron3-window.png");
    QVERIFY(shot.save(out));
}

// QTEST_MAIN creates the application object and runs every test slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstTForm1)
#include "tst_tform1.moc"

#include "TForm1.h"

#include "link/Protocol.h"
#include "model/EventNames.h"
#include "model/PanelValue.h"
#include "ui/KeyListView.h"
#include "ui/SpinEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace lavron3 {

namespace {

const QColor kNavy(0, 0, 128);
const QColor kMaroon(128, 0, 0);
const QColor kPurple(128, 0, 128);
const QColor kFuchsia(255, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kOlive(128, 128, 0);
const QColor kRed(255, 0, 0);

// The Windows faces the layout was drawn with, where they exist (Windows),
// then their metric stand-ins (Linux).
QFont sansFont(int points, bool bold = false)
{
    QFont f(QStringLiteral("Liberation Sans"), points, bold ? QFont::Bold : QFont::Normal);
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont monoFont(int points)
{
    QFont f(QStringLiteral("Liberation Mono"), points);
    f.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
    f.setStyleHint(QFont::Monospace);
    return f;
}

// A control's own text colour is that of its enabled states (active and
// inactive window); disabled, it keeps the palette's greyed text, so that it
// looks disabled like any other control of the desktop.
void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, c);
        p.setColor(g, QPalette::ButtonText, c);
        p.setColor(g, QPalette::Text, c);
    }
    w->setPalette(p);
}

QLabel *label(QWidget *parent, const QString &text, int x, int y, const QFont &font, const QColor &color)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    setTextColor(l, color);
    l->adjustSize();
    l->move(x, y);
    return l;
}

void rule(QWidget *parent, int x, int y, int width)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    f->setGeometry(x, y, width, 2);
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TForm1::TForm1(FormState &form, QWidget *parent)
    : QWidget(parent), m_form(form)
{
    setObjectName(QStringLiteral("Form1"));
    setFont(sansFont(8));
    buildLayout();
    bindState();
    setTabOrderChain();
    qApp->installEventFilter(this);   // key preview: F1 reaches the window first
}

TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
}

// The window is built group by group, in this order (each control's place
// is fixed; tab order is set afterwards by setTabOrderChain).
void TForm1::buildLayout()
{
    // 879 × 634 outside; the client area holds every control at its place.
    // The controls stand on a surface of that size inside a scroll area that
    // fills the window: where the window is smaller (a small screen, a large
    // scale), the surface scrolls rather than being cut off; otherwise the
    // scroll area shows nothing of its own.
    resize(kClientSize);
    move(kDesignPosition);
    setAutoFillBackground(true);
    m_client = new QWidget;
    m_client->setObjectName(QStringLiteral("Client"));
    m_client->setFixedSize(kClientSize);
    m_client->setAutoFillBackground(true);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ClientScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);   // not a stop of the tab order
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll->setWidget(m_client);
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_scroll);
    buildObjectRow();
    buildSettingsColumn();
    buildDeviceColumn();
    buildOptions();
    buildZoneEvents();
    buildLinkAndProgramming();
    buildKeys();
    buildPollTimer();
}

// A. the object row
void TForm1::buildObjectRow()
{
    label(m_client, ObjNameInfo().caption, 56, 16, sansFont(10, true), kMaroon);
    m_objName = new QComboBox(m_client);
    m_objName->setObjectName(QString::fromLatin1(ObjNameInfo().name));
    m_objName->setEditable(true);
    m_objName->setInsertPolicy(QComboBox::NoInsert);
    m_objName->setGeometry(120, 12, 237, 21);
}

// B. the settings column: a caption, a number field and a rule a row
void TForm1::buildSettingsColumn()
{
    const QFont bold8 = sansFont(8, true);
    const Spin rows[] = {Spin::DevNumber, Spin::GlitchDelay, Spin::ArmDelay, Spin::DisarmDelay,
                         Spin::IgnoreRepTime, Spin::SirenTime, Spin::LockTime};
    for (int r = 0; r < 7; ++r) {
        const int top = 52 + 40 * r;
        label(m_client, SpinInfoOf(rows[r]).caption(), 20, top, bold8, kNavy);
        auto *s = new SpinEdit(m_form.settings(), rows[r], m_client);
        s->setGeometry(308, top - 4, 57, 22);
        s->setFont(bold8);
        setTextColor(s, kNavy);
        m_spins[int(rows[r])] = s;
        rule(m_client, 16, 80 + 40 * r, 353);
        // A value the panel cannot hold exactly (an arming delay of 45 s
        // goes to the panel as 44 s) says so in the field's tooltip. Bound
        // to the field alone (it may change while the window is torn down).
        const Spin spin = rows[r];
        const Settings &settings = m_form.settings();
        QWidget *field = s;
        auto showHeld = [field, spin, &settings] { field->setToolTip(PanelHoldsToolTip(spin, settings.value(spin))); };
        connect(&m_form.settings(), &Settings::spinChanged, field, [showHeld, spin](Spin changed) {
            if (changed == spin)
                showHeld();
        });
        showHeld();
    }
}

// C. the middle column: the two restore buttons, the panel's firmware
// version and the list of supported versions
void TForm1::buildDeviceColumn()
{
    m_restore = button(m_client, "Restore", QStringLiteral("Восст. из базы"), QRect(380, 12, 93, 21));
    setTextColor(m_restore, kPurple);
    m_restoreFromDevice = button(m_client, "RestoreFromDevice", QStringLiteral("Восст. из ЛАВРОН"), QRect(380, 52, 93, 21));
    setTextColor(m_restoreFromDevice, kPurple);
    for (QPushButton *b : {m_restore, m_restoreFromDevice}) {
        QFont f = b->font();
        f.setPixelSize(10);   // the captions fill these narrow buttons
        b->setFont(f);
    }
    m_curVersion = label(m_client, m_form.curVersionCaption(), 380, 84, sansFont(8), kFuchsia);
    m_curVersion->setObjectName(QStringLiteral("CurVersion"));
    m_curVersion->hide();
    m_versions = new QGroupBox(QStringLiteral("Список версий МК"), m_client);
    m_versions->setObjectName(QStringLiteral("VersionLst"));
    m_versions->setGeometry(376, 108, 113, 105);
    setTextColor(m_versions, kPurple);
    m_supportVer = new QListWidget(m_versions);
    m_supportVer->setObjectName(QStringLiteral("SupportVer"));
    m_supportVer->setGeometry(8, 16, 97, 85);
    m_supportVer->addItems(m_form.supportVer());
    {
        QPalette p = m_supportVer->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        m_supportVer->setPalette(p);
        setTextColor(m_supportVer, kPurple);
    }
}

// D. the option boxes
void TForm1::buildOptions()
{
    const QFont bold8 = sansFont(8, true);
    m_options = new QGroupBox(QStringLiteral("Опции"), m_client);
    m_options->setObjectName(QStringLiteral("GroupBox1"));
    m_options->setGeometry(500, 8, 349, 305);
    m_options->setFont(bold8);
    setTextColor(m_options, kNavy);
    const int checkY[kCheckCount] = {20, 40, 60, 80, 100, 128, 148, 168, 188, 208, 240, 260, 280};
    for (int c = 0; c < kCheckCount; ++c) {
        auto *box = new QCheckBox(CheckInfoOf(Check(c)).caption, m_options);
        box->setObjectName(QString::fromLatin1(CheckInfoOf(Check(c)).name));
        box->setGeometry(12, checkY[c], 330, 17);
        m_checks[c] = box;
    }
    rule(m_options, 8, 120, 333);
    rule(m_options, 8, 232, 333);
}

// E. the zone event lists (the closing ones hidden)
void TForm1::buildZoneEvents()
{
    const QFont bold8 = sansFont(8, true);
    label(m_client, QStringLiteral("Зона  Событие"), 516, 340, bold8, kNavy);
    const QFont regular8 = sansFont(8);
    for (int r = 0; r < 3; ++r)
        label(m_client, QStringLiteral("%1.").arg(r + 1), 524, 360 + 24 * r, bold8, kNavy);
    QLabel *closeHeader = label(m_client, QStringLiteral("Замыкание"), 708, 340, bold8, kNavy);
    closeHeader->hide();
    const QStringList events = FillEventList();
    for (int z = 0; z < kZoneCount; ++z) {
        auto *box = new QComboBox(m_client);
        box->setObjectName(QString::fromLatin1(ZoneInfoOf(Zone(z)).name));
        box->addItems(events);
        box->setMaxVisibleItems(20);
        box->setFont(regular8);
        setTextColor(box, kNavy);
        const int row = z % 3;
        box->setGeometry(z < 3 ? 544 : 700, 356 + 24 * row, 153, 21);
        if (!ZoneInfoOf(Zone(z)).visible)
            box->hide();
        m_zones[z] = box;
    }
}

// F. the port, the progress gauge, programming and closing
void TForm1::buildLinkAndProgramming()
{
    const QFont bold8 = sansFont(8, true);
    label(m_client, SpinInfoOf(Spin::ComPort).caption(), 636, 460, sansFont(8), kNavy);
    auto *com = new SpinEdit(m_form.settings(), Spin::ComPort, m_client);
    com->setGeometry(692, 456, 41, 22);
    setTextColor(com, kNavy);
    m_spins[int(Spin::ComPort)] = com;
    com->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(com, &QWidget::customContextMenuRequested, this,
            [this, com](const QPoint &pos) { emit comPortMenuRequested(com->mapToGlobal(pos)); });
    m_gauge = new QProgressBar(m_client);
    m_gauge->setObjectName(QStringLiteral("Gauge1"));
    m_gauge->setGeometry(568, 488, 289, 5);
    m_gauge->setTextVisible(false);
    {
        QPalette p = m_gauge->palette();
        p.setColor(QPalette::Base, QColor(255, 255, 225));       // info-tip background
        p.setColor(QPalette::Window, QColor(255, 255, 225));
        p.setColor(QPalette::Highlight, kOlive);
        m_gauge->setPalette(p);
    }
    m_programming = button(m_client, "Programming", QStringLiteral("П Р О Г Р А М М И Р О В А Н И Е"), QRect(568, 504, 289, 25));
    m_programming->setFont(bold8);
    setTextColor(m_programming, kRed);
    m_close = button(m_client, "CloseButton", QStringLiteral("&Close"), QRect(800, 568, 61, 25));
    m_close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
}

// G. the key list and its two buttons
void TForm1::buildKeys()
{
    m_keys = new QGroupBox(QStringLiteral("Ключи     (отметить для постановки / снятия)"), m_client);
    m_keys->setObjectName(QStringLiteral("GroupBox2"));
    m_keys->setGeometry(12, 340, 485, 257);
    setTextColor(m_keys, kGreen);
    m_touchMemory = new KeyListView(m_form, m_keys);
    m_touchMemory->setGeometry(12, 16, 397, 233);
    m_touchMemory->setFont(monoFont(8));
    m_touchMemory->setGridSize(QSize(190, 14));
    setTextColor(m_touchMemory, kGreen);
    m_deleteKey = button(m_keys, "DeleteKey", QStringLiteral("Стереть"), QRect(420, 20, 57, 21));
    m_deleteAll = button(m_keys, "DeleteAll", QString(), QRect(420, 52, 57, 37));
    setTextColor(m_deleteAll, kPurple);
}

// H. the poll timer
void TForm1::buildPollTimer()
{
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(Protocol::PollIntervalMs);
}

void TForm1::bindState()
{
    Settings &s = m_form.settings();

    for (int c = 0; c < kCheckCount; ++c) {
        QCheckBox *box = m_checks[c];
        box->setChecked(s.checked(Check(c)));
        box->setEnabled(s.checkEnabled(Check(c)));
        // A click goes to the settings, which run the box's reaction.
        connect(box, &QCheckBox::clicked, this, [this, c](bool on) { m_form.settings().setChecked(Check(c), on); });
    }
    connect(&s, &Settings::checkChanged, this, [this](Check c) { m_checks[int(c)]->setChecked(m_form.settings().checked(c)); });
    connect(&s, &Settings::checkEnabledChanged, this, [this](Check c) { m_checks[int(c)]->setEnabled(m_form.settings().checkEnabled(c)); });

    for (int z = 0; z < kZoneCount; ++z) {
        QComboBox *box = m_zones[z];
        box->setCurrentIndex(s.zoneIndex(Zone(z)));
        box->setEnabled(s.zoneEnabled(Zone(z)));
        // Only a choice by the user runs the exclusion.
        connect(box, &QComboBox::activated, this, [this, z](int index) { m_form.chooseZone(Zone(z), index); });
    }
    connect(&s, &Settings::zoneIndexChanged, this, [this](Zone z) { m_zones[int(z)]->setCurrentIndex(m_form.settings().zoneIndex(z)); });
    connect(&s, &Settings::zoneEnabledChanged, this, [this](Zone z) { m_zones[int(z)]->setEnabled(m_form.settings().zoneEnabled(z)); });

    m_objName->setEditText(s.objName());
    connect(m_objName, &QComboBox::editTextChanged, this, [this](const QString &t) { m_form.settings().setObjName(t); });
    connect(&s, &Settings::objNameChanged, this, [this] {
        if (m_objName->currentText() != m_form.settings().objName())
            m_objName->setEditText(m_form.settings().objName());
    });
    connect(&s, &Settings::objectListChanged, this, &TForm1::showObjectList);
    showObjectList();

    connect(m_programming, &QPushButton::clicked, this, &TForm1::programmingClicked);
    connect(m_restoreFromDevice, &QPushButton::clicked, this, &TForm1::restoreFromDeviceClicked);
    connect(m_restore, &QPushButton::clicked, this, &TForm1::restoreClicked);
    connect(m_deleteKey, &QPushButton::clicked, this, [this] { m_form.DeleteKeyClick(); });
    connect(m_deleteAll, &QPushButton::clicked, this, [this] { m_form.DeleteAllClick(); });
    connect(m_timer1, &QTimer::timeout, this, &TForm1::timer1Tick);

    connect(&m_form, &FormState::timerEnabledChanged, this, [this](bool on) {
        if (on)
            m_timer1->start();   // a fresh poll interval
        else
            m_timer1->stop();
    });
    if (m_form.timerEnabled())
        m_timer1->start();
    connect(&m_form, &FormState::buttonsChanged, this, &TForm1::showButtons);
    connect(&m_form, &FormState::comPortLookChanged, this, &TForm1::showComPortLook);
    connect(&m_form, &FormState::gaugeChanged, this, &TForm1::showGauge);
    connect(&m_form, &FormState::curVersionChanged, this, &TForm1::showCurVersion);
    connect(&m_form, &FormState::captionsChanged, this, &TForm1::showCaptions);
    showButtons();
    showComPortLook();
    showGauge();
    showCaptions();
}

void TForm1::setTabOrderChain()
{
    QList<QWidget *> order = {
        m_programming, m_spins[int(Spin::DevNumber)], m_spins[int(Spin::GlitchDelay)],
        m_spins[int(Spin::ArmDelay)], m_spins[int(Spin::IgnoreRepTime)], m_spins[int(Spin::SirenTime)],
        m_spins[int(Spin::LockTime)], m_spins[int(Spin::DisarmDelay)], m_close};
    const Check options[] = {Check::AC_Check, Check::OpenWhenDisarm, Check::Console, Check::InverseLock,
                             Check::SilentArm, Check::WithoutLock, Check::DoorBell, Check::AcciOpenDoor,
                             Check::SpectraSim, Check::FireZone3, Check::ArmCheckZone1, Check::AtHomeAlone,
                             Check::SilentAlarm3};
    for (Check c : options)
        order << m_checks[int(c)];
    order << m_zones[int(Zone::Zone1Close)] << m_zones[int(Zone::Zone1Open)]
          << m_zones[int(Zone::Zone2Close)] << m_zones[int(Zone::Zone2Open)]
          << m_zones[int(Zone::Zone3Close)] << m_zones[int(Zone::Zone3Open)]
          << m_spins[int(Spin::ComPort)] << m_restore << m_touchMemory << m_deleteKey << m_deleteAll
          << m_restoreFromDevice << m_objName << m_supportVer;
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    m_tabOrder = order;
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        fitToScreen();
    }
}

void TForm1::fitToScreen()
{
    QScreen *s = screen();
    if (!s)
        return;
    const QRect avail = s->availableGeometry();
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                   outer.bottom() - inner.bottom());
    // X11 frames the window only once it is mapped: until then, a usual frame.
    if (frame.isNull() && QGuiApplication::platformName() == QLatin1String("xcb"))
        frame = QMargins(4, 30, 4, 4);
    const QSize room(avail.width() - frame.left() - frame.right(), avail.height() - frame.top() - frame.bottom());
    // The whole surface where there is room for it; otherwise as much as
    // there is, with a scroll bar for the rest (and room for the bar).
    const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    bool across = kClientSize.width() > room.width();
    bool down = kClientSize.height() > room.height();
    if (across && !down)
        down = kClientSize.height() + bar > room.height();
    if (down && !across)
        across = kClientSize.width() + bar > room.width();
    const QSize size = QSize(kClientSize.width() + (down ? bar : 0), kClientSize.height() + (across ? bar : 0)).boundedTo(room);
    resize(size);
    // The designed place, moved as little as it takes to bring the whole
    // frame onto the screen's free area.
    const QSize whole = size.grownBy(frame);
    QPoint at = s->geometry().topLeft() + kDesignPosition;
    at.setX(qMax(avail.left(), qMin(at.x(), avail.left() + avail.width() - whole.width())));
    at.setY(qMax(avail.top(), qMin(at.y(), avail.top() + avail.height() - whole.height())));
    move(at);
}

void TForm1::focusFirst()
{
    for (QWidget *w : m_tabOrder) {
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void TForm1::showComPortLook()
{
    SpinEdit *com = m_spins[int(Spin::ComPort)];
    QPalette p = com->palette();
    p.setColor(QPalette::Base, m_form.comPortRed() ? kRed : palette().color(QPalette::Base));
    // Navy on pure red flickers and reads badly: on red the digit is black
    // (contrast 5.3 : 1), and a selection in it stays visible.
    com->setPalette(p);
    // The digit's colour for the enabled states only: disabled, the field
    // keeps the desktop's grey.
    setTextColor(com, m_form.comPortRed() ? QColor(Qt::black) : kNavy);
    com->setToolTip(m_form.comPortToolTip());
}

void TForm1::showButtons()
{
    m_programming->setEnabled(m_form.programmingEnabled());
    m_restoreFromDevice->setEnabled(m_form.restoreFromDeviceEnabled());
}

void TForm1::showGauge()
{
    m_gauge->setMaximum(m_form.gaugeMaximum());
    m_gauge->setValue(m_form.gaugePosition());
}

void TForm1::showCurVersion()
{
    m_curVersion->setText(m_form.curVersionCaption());
    m_curVersion->adjustSize();
    m_curVersion->setVisible(m_form.curVersionVisible());
}

void TForm1::showObjectList()
{
    // The typed name survives a refill of the list.
    const QString text = m_form.settings().objName();
    QSignalBlocker block(m_objName);
    m_objName->clear();
    m_objName->addItems(m_form.settings().objectList());
    m_objName->setEditText(text);
}

void TForm1::showCaptions()
{
    setWindowTitle(m_form.title());
    QString caption = m_form.deleteAllCaption();
    caption.replace(QLatin1Char('\r'), QLatin1Char('\n'));   // a CR breaks the caption into two lines
    m_deleteAll->setText(caption);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->window() == this) {
            emit helpRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lavron3

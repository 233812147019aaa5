#pragma once
// The one window of the programmer. It draws the FormState and forwards the
// user's actions; every rule lives in the logic behind it.

#include "ui/FormState.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;
class QGroupBox;
class QScrollArea;

namespace lavron3 {

class KeyListView;
class SpinEdit;

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(FormState &form, QWidget *parent = nullptr);
    ~TForm1() override;

    // The client area as designed: every control at its place on a surface
    // of this size, and where the window first stands on the screen.
    static constexpr QSize kClientSize{871, 600};
    static constexpr QPoint kDesignPosition{65, 70};

    FormState &form() { return m_form; }
    // The surface that holds every control (kClientSize), and the scroll
    // area around it that fills the window.
    QWidget *client() const { return m_client; }
    QScrollArea *clientScroll() const { return m_scroll; }
    // Sizes and places the window inside its screen's available area: as
    // designed where it fits, else moved onto the area and made smaller, the
    // surface scrolling. Runs by itself when the window is first shown.
    void fitToScreen();
    // Puts the focus on the first control of the tab order that can take it.
    void focusFirst();
    const QList<QWidget *> &tabOrderChain() const { return m_tabOrder; }

    // Controls by their names, for the glue and for tests.
    SpinEdit *spin(Spin s) const { return m_spins[int(s)]; }
    QCheckBox *check(Check c) const { return m_checks[int(c)]; }
    QComboBox *zone(Zone z) const { return m_zones[int(z)]; }
    QComboBox *objName() const { return m_objName; }
    KeyListView *touchMemory() const { return m_touchMemory; }
    QPushButton *programming() const { return m_programming; }
    QPushButton *restoreFromDevice() const { return m_restoreFromDevice; }
    QPushButton *restore() const { return m_restore; }
    QPushButton *deleteKey() const { return m_deleteKey; }
    QPushButton *deleteAll() const { return m_deleteAll; }
    QPushButton *closeButton() const { return m_close; }
    QProgressBar *gauge() const { return m_gauge; }
    QLabel *curVersion() const { return m_curVersion; }
    QListWidget *supportVer() const { return m_supportVer; }
    QTimer *timer1() const { return m_timer1; }

signals:
    void programmingClicked();
    void restoreFromDeviceClicked();
    void restoreClicked();
    void timer1Tick();
    void helpRequested();   // F1, whatever modifiers are held
    // The ComPort field's context menu (right click, the menu key), at a
    // point of the screen.
    void comPortMenuRequested(const QPoint &globalPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void buildObjectRow();
    void buildSettingsColumn();
    void buildDeviceColumn();
    void buildOptions();
    void buildZoneEvents();
    void buildLinkAndProgramming();
    void buildKeys();
    void buildPollTimer();
    void bindState();
    void setTabOrderChain();
    void showComPortLook();
    void showButtons();
    void showGauge();
    void showCurVersion();
    void showObjectList();
    void showCaptions();

    FormState &m_form;
    QWidget *m_client = nullptr;
    QScrollArea *m_scroll = nullptr;
    bool m_placed = false;
    std::array<SpinEdit *, kSpinCount> m_spins{};
    std::array<QCheckBox *, kCheckCount> m_checks{};
    std::array<QComboBox *, kZoneCount> m_zones{};
    QComboBox *m_objName = nullptr;
    KeyListView *m_touchMemory = nullptr;
    QPushButton *m_programming = nullptr;
    QPushButton *m_restoreFromDevice = nullptr;
    QPushButton *m_restore = nullptr;
    QPushButton *m_deleteKey = nullptr;
    QPushButton *m_deleteAll = nullptr;
    QPushButton *m_close = nullptr;
    QProgressBar *m_gauge = nullptr;
    QLabel *m_curVersion = nullptr;
    QListWidget *m_supportVer = nullptr;
    QGroupBox *m_options = nullptr;
    QGroupBox *m_keys = nullptr;
    QGroupBox *m_versions = nullptr;
    QTimer *m_timer1 = nullptr;
    QList<QWidget *> m_tabOrder;
};

} // namespace lavron3

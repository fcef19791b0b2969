#include "launchers/ui/splash_dialog.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QShortcut>

#include "desktop/window_hints.h"
#include "launchers/processes.h"
#include "launchers/ui/launcher_ui.h"

CSplashDialog::CSplashDialog(const SplashLayout& layout, QWidget* parent)
    : QDialog(parent)
{
    // Caption, window menu and close box: no minimise or maximise.
    OfferCaptionOnly(*this, Qt::Dialog, true, Qt::MSWindowsFixedSizeDialogHint);
    stopVaro = [] { StopVaro(); };
    setWindowTitle(layout.caption);
    setWindowIcon(LauncherIcon());
    const QFont font = DialogFont(LauncherSongtiFace(), layout.pointSize);
    setFont(font);
    const DialogUnits du = DialogUnitsOf(font);
    setFixedSize(du.X(layout.width), du.Y(layout.height));
    m_Text = new QLabel(QStringLiteral("正在引导程序"), this);
    m_Text->setGeometry(du.Rect(layout.textX, layout.textY, layout.textW, layout.textH));
    m_Text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_Timer.setSingleShot(true);
    m_Timer.setTimerType(Qt::PreciseTimer);
    m_Timer.setInterval(kTimerMs);
    connect(&m_Timer, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });

    // The window manager's menu cannot take entries: the about entry sits in the window's
    // own menu, on the right button and on Alt+Space.
    if (!layout.aboutEntry.isEmpty()) {
        m_Menu = new QMenu(this);
        m_Menu->addSeparator();
        QAction* about = m_Menu->addAction(layout.aboutEntry);
        connect(about, &QAction::triggered, this, [this] { OnSysCommand(0x0010); });
        auto* key = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
        connect(key, &QShortcut::activated, this,
                [this] { m_Menu->popup(mapToGlobal(QPoint(0, 0))); });
    }
}

void CSplashDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (m_Armed) return;
    m_Armed = true;
    // Let the splash appear before the wait for Varo to exit.
    QTimer::singleShot(0, this, [this] { StopAndArm(); });
}

void CSplashDialog::StopAndArm()
{
    if (!isVisible()) return;  // closed already: nothing is stopped or started
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (stopVaro) stopVaro();
    if (isVisible()) m_Timer.start();
}

void CSplashDialog::OnTimer(int id)
{
    if (id != kTimerId || m_Fired) return;
    m_Timer.stop();
    m_Fired = true;
    if (onTimer) onTimer(*this);
}

void CSplashDialog::OnSysCommand(int id)
{
    if ((id & 0xFFF0) == 0x0010 && showAbout) showAbout(this);
}

void CSplashDialog::done(int r)
{
    m_Timer.stop();
    QDialog::done(r);
}

void CSplashDialog::keyPressEvent(QKeyEvent* e)
{
    // Without buttons, Enter ends the splash as OK would.
    if (e->modifiers() == Qt::NoModifier && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CSplashDialog::contextMenuEvent(QContextMenuEvent* e)
{
    if (m_Menu) m_Menu->exec(e->globalPos());
}

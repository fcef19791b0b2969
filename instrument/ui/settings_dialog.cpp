/*
 * Builds the settings dialog as eight rows, each a caption label, a down arrow, a value label and
 * an up arrow. Each arrow calls CSettingsModel, and the model's onShowValue writes back into the
 * value labels. While the window is open, g_InstrumentHooks holds callbacks that outside code uses
 * to ask whether it is open, to redraw one row or to refresh every row. One frame-wide dialog
 * lives in a function-local unique_ptr; ToggleSettingsDialog replaces it on each opening, and a Qt
 * post routine resets it at application exit.
 */
#include "instrument/ui/settings_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <memory>

#include "instrument/hooks.h"
#include "instrument/ui/control_pane.h"

namespace {

constexpr int kRowHeight = 32;
const QColor kYellow(255, 255, 0);

// Rows 6 and 7 get blue and green backgrounds and every other row black, all behind the yellow
// text that MakeLabel sets.
QColor LabelBackground(int row)
{
    if (row == 6) return QColor(0, 0, 255);
    if (row == 7) return QColor(38, 118, 82);
    return QColor(0, 0, 0);
}

QLabel* MakeLabel(QWidget* parent, int row, const QString& text, const QRect& geometry)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    l->setAutoFillBackground(true);
    l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, LabelBackground(row));
    pal.setColor(QPalette::WindowText, kYellow);
    l->setPalette(pal);
    return l;
}

}  // namespace

CSettingsDialog::CSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("设置"));
    setModal(false);
    // Rows start at y 10 and step by 32, so row 7 sits at 234. Its 26-pixel widgets end at 260,
    // which leaves 16 pixels to the fixed height of 20 + 8 * 32 = 276.
    for (int row = 0; row < 8; ++row) {
        const int y = 10 + row * kRowHeight;
        m_captions[row] = MakeLabel(this, row, QString::fromUtf8(kSettingRows[row].caption),
                                    QRect(10, y, 100, 26));
        m_down[row] = new FaceButton(QString::fromUtf8("◀"), QColor(40, 40, 40), this);
        m_down[row]->setGeometry(116, y, 26, 26);
        m_values[row] = MakeLabel(this, row, QString(), QRect(146, y, 130, 26));
        m_up[row] = new FaceButton(QString::fromUtf8("▶"), QColor(40, 40, 40), this);
        m_up[row]->setGeometry(280, y, 26, 26);
        connect(m_down[row], &QAbstractButton::clicked, this, [this, row] {
            // Whether Ctrl is held during the click goes to the model as a flag; what that flag
            // changes is decided in the model.
            m_model.OnRowDown(row, QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
        });
        connect(m_up[row], &QAbstractButton::clicked, this, [this, row] {
            m_model.OnRowUp(row, QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
        });
    }
    setFixedSize(316, 20 + 8 * kRowHeight);
    m_model.onShowValue = [this](int row, const std::string& text) {
        m_values[row]->setText(QString::fromStdString(text));
    };
}

CSettingsDialog::~CSettingsDialog() { RemoveHooks(); }

namespace {

FramePlacer& Placer()
{
    static FramePlacer placer;
    return placer;
}

}  // namespace

void CSettingsDialog::Create(QWidget* anchor)
{
    if (anchor) {
        // This is the anchor's bottom-left corner in screen coordinates. The placer, when one is
        // set, puts the frame there; otherwise move puts the widget there.
        const QPoint corner = anchor->mapToGlobal(QPoint(0, anchor->height()));
        if (Placer()) Placer()(*this, corner);
        else move(corner);
    }
    // This must be set before InstallHooks, because RemoveHooks clears the hooks only while
    // m_created is true.
    m_created = true;
    show();
    InstallHooks();
    m_model.RefreshAllSettings();
}

void CSettingsDialog::DestroyWindow()
{
    RemoveHooks();
    hide();
    m_created = false;
}

void CSettingsDialog::InstallHooks()
{
    g_InstrumentHooks.settingsOpen = [this] { return HasWindow(); };
    g_InstrumentHooks.settingsShowRow = [this](int row) { m_model.ShowValue(row); };
    g_InstrumentHooks.settingsRefreshAll = [this] { m_model.RefreshAllSettings(); };
}

void CSettingsDialog::RemoveHooks()
{
    // A dialog that was never created, or was already destroyed, leaves whatever hooks are set
    // untouched.
    if (!m_created) return;
    g_InstrumentHooks.settingsOpen = nullptr;
    g_InstrumentHooks.settingsShowRow = nullptr;
    g_InstrumentHooks.settingsRefreshAll = nullptr;
}

void CSettingsDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kFaceColor);
}

// Ignoring the event keeps the window open, so it only goes away through DestroyWindow.
void CSettingsDialog::closeEvent(QCloseEvent* e) { e->ignore(); }

namespace {

std::unique_ptr<CSettingsDialog>& FrameSettingsDialog()
{
    static std::unique_ptr<CSettingsDialog> dialog;
    return dialog;
}

QPointer<QWidget>& Anchor()
{
    static QPointer<QWidget> anchor;
    return anchor;
}

}  // namespace

void ToggleSettingsDialog()
{
    auto& d = FrameSettingsDialog();
    // An open window is only hidden; the object stays until the next opening replaces it.
    if (d && d->HasWindow()) {
        d->DestroyWindow();
        return;
    }
    // Owned by the main window, so that it stays in front of it; should the window go
    // first (it deletes its children), the pointer is let go instead of deleted twice.
    QWidget* owner = Anchor() ? Anchor()->window() : nullptr;
    d = std::make_unique<CSettingsDialog>(owner);
    // The captured pointer is compared so that a dialog already replaced by a newer one cannot
    // release the newer one when it is destroyed.
    QObject::connect(d.get(), &QObject::destroyed, [raw = d.get()](QObject*) {
        if (FrameSettingsDialog().get() == raw) (void)FrameSettingsDialog().release();
    });
    // Widgets must go before the application object does.
    qRemovePostRoutine(DeleteSettingsDialog);
    qAddPostRoutine(DeleteSettingsDialog);
    d->Create(Anchor().data());
}

CSettingsDialog* CurrentSettingsDialog() { return FrameSettingsDialog().get(); }

void DeleteSettingsDialog() { FrameSettingsDialog().reset(); }

void SetSettingsDialogAnchor(QWidget* anchor) { Anchor() = anchor; }

void SetSettingsDialogPlacer(FramePlacer placer) { Placer() = std::move(placer); }

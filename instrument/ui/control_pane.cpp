/*
 * Builds the control pane over CControl: flat FaceButtons at fixed pixel places from kButtons,
 * with a range label in the gap between the two range arrows. Each click calls one CControl
 * handler. CControl reports changes through g_InstrumentHooks.controlChanged, which the pane sets
 * to Refresh so it re-reads the enabled states and the range text. TheControl creates the single
 * CControl on first use and registers ReleaseTheControl as a Qt post routine, so the control is
 * destroyed before the application object.
 */
#include "instrument/ui/control_pane.h"

#include <QCoreApplication>
#include <QPainter>
#include <memory>

#include "instrument/control.h"
#include "instrument/hooks.h"
#include "instrument/ui/settings_dialog.h"

FaceButton::FaceButton(const QString& caption, QColor face, QWidget* parent)
    : QAbstractButton(parent), m_face(face)
{
    setText(caption);
    // Clicking these buttons does not take keyboard focus.
    setFocusPolicy(Qt::NoFocus);
}

QSize FaceButton::sizeHint() const { return {100, 50}; }

QColor FaceButton::FaceColor() const
{
    if (!isEnabled()) return QColor(150, 150, 150);
    // A disabled button is grey even while it is held down.
    return isDown() ? m_face.darker(140) : m_face;
}

void FaceButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, FaceColor());
    p.setPen(isEnabled() ? QColor(255, 255, 255) : QColor(210, 210, 210));
    // Shrunk by one pixel so that the outline lies inside the widget.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(isEnabled() ? QColor(255, 255, 0) : QColor(100, 100, 100));
    QFont f = font();
    // The caption is two fifths of the height, at least 12 px: 20 px on a 50-high button, 16 px on
    // the 40-high range arrows.
    f.setPixelSize(std::max(12, r.height() * 2 / 5));
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, text());
}

namespace {

struct ButtonLayout {
    int id;
    const char* caption;
    QColor face;
    QRect geometry;
};

// Pane pixel geometry. The range arrows sit at 0..40 and 80..120, leaving 40..80 for the range
// label, and the last button ends at 720, the pane's minimum width.
const ButtonLayout kButtons[] = {
    {kBtnRangeDown, "◀", QColor(40, 40, 40), QRect(0, 5, 40, 40)},
    {kBtnRangeUp, "▶", QColor(40, 40, 40), QRect(80, 5, 40, 40)},
    {kBtnRun, "运行", QColor(0, 128, 64), QRect(120, 0, 100, 50)},
    {kBtnRecord, "记录", QColor(0, 64, 160), QRect(220, 0, 100, 50)},
    {kBtnStop, "停止", QColor(176, 0, 0), QRect(320, 0, 100, 50)},
    {kBtnStrip, "溶出", QColor(128, 64, 0), QRect(420, 0, 100, 50)},
    {kBtnSettings, "设置", QColor(64, 64, 128), QRect(520, 0, 100, 50)},
    {kBtnUp, "▲", QColor(40, 90, 40), QRect(620, 0, 50, 50)},
    {kBtnDown, "▼", QColor(40, 90, 40), QRect(670, 0, 50, 50)},
};

}  // namespace

CControlPane::CControlPane(CControl& control, QWidget* parent) : QWidget(parent), m_control(control)
{
    for (const ButtonLayout& s : kButtons) {
        auto* b = new FaceButton(QString::fromUtf8(s.caption), s.face, this);
        b->setGeometry(s.geometry);
        // Keyed by the CControl button id; Refresh and Button both look buttons up by this id.
        m_buttons[s.id] = b;
    }
    m_range = new QLabel(this);
    m_range->setGeometry(40, 5, 40, 40);
    m_range->setAlignment(Qt::AlignCenter);
    m_range->setAutoFillBackground(true);
    QPalette pal = m_range->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 0));
    pal.setColor(QPalette::WindowText, QColor(255, 255, 0));
    m_range->setPalette(pal);
    QFont f = m_range->font();
    f.setPixelSize(24);
    m_range->setFont(f);

    CControl* c = &m_control;
    // Connects the clicked signal of the button with this id to fn; fn captures the control
    // pointer rather than the pane.
    auto on = [this](int id, auto fn) { connect(m_buttons[id], &QAbstractButton::clicked, this, fn); };
    on(kBtnRun, [c] { c->OnRun(); });
    on(kBtnRecord, [c] { c->OnRecord(); });
    on(kBtnStop, [c] { c->OnStop(); });
    on(kBtnStrip, [c] { c->OnStripping(); });
    on(kBtnSettings, [c] { c->OnSettings(); });
    on(kBtnUp, [c] { c->OnUpButton(); });
    on(kBtnDown, [c] { c->OnDownButton(); });
    on(kBtnRangeDown, [c] { c->OnRangeDown(); });
    on(kBtnRangeUp, [c] { c->OnRangeUp(); });

    // From now on, a change reported by CControl repaints this pane; the destructor removes the
    // hook.
    g_InstrumentHooks.controlChanged = [this] { Refresh(); };
    setMinimumSize(720, 50);
    // Shows the current states before the first change is reported.
    Refresh();
}

CControlPane::~CControlPane() { g_InstrumentHooks.controlChanged = nullptr; }

void CControlPane::Refresh()
{
    for (auto& [id, b] : m_buttons) {
        const bool on = m_control.IsButtonEnabled(id);
        // setEnabled is called only when the state differs.
        if (b->isEnabled() != on) b->setEnabled(on);
    }
    m_range->setText(QString::fromStdString(m_control.RangeText()));
}

QAbstractButton* CControlPane::Button(int id) const
{
    auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

void CControlPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The left half gets kLeftColor; with an odd width the right half gets the extra pixel.
    const int mid = width() / 2;
    p.fillRect(QRect(0, 0, mid, height()), kLeftColor);
    p.fillRect(QRect(mid, 0, width() - mid, height()), kRightColor);
}

namespace {
std::unique_ptr<CControl>& OwnControl()
{
    // A function-local static, created empty on the first call and filled by TheControl.
    static std::unique_ptr<CControl> control;
    return control;
}
}  // namespace

CControl& TheControl()
{
    auto& control = OwnControl();
    if (!control) {
        control = std::make_unique<CControl>();
        // The port's notifiers belong to the event loop: close it before the loop goes.
        if (QCoreApplication::instance()) {
            // Removing first keeps the routine registered once when the control is released and
            // later created again.
            qRemovePostRoutine(ReleaseTheControl);
            qAddPostRoutine(ReleaseTheControl);
        }
    }
    return *control;
}

// Destroys the control; the next TheControl call creates a new one.
void ReleaseTheControl() { OwnControl().reset(); }

QWidget* CreateControlPane(QWidget* parent)
{
    // A toggle that the frame has already installed is kept.
    if (!g_InstrumentHooks.toggleSettings) g_InstrumentHooks.toggleSettings = ToggleSettingsDialog;
    return new CControlPane(TheControl(), parent);
}

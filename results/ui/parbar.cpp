/*
 * Draws the parameter-set bar: a row of owner-drawn buttons whose selected state, caption and
 * tooltip come from g_ParBar, plus a shaped balloon tooltip window. g_ParBar drives the bar
 * through its onChange callback, which the bar points at Show, and each button click goes back to
 * g_ParBar.SelectParamSet with that button's index. CBalloonTip wraps a BalloonTipLogic and gives
 * it callbacks to read the cursor and to show or hide the window, while CParBar feeds the tip
 * every event its own filter sees. The tip exists only after OnInitialUpdate creates it, so Show
 * and the event filter check m_tip for null.
 */
#include "results/ui/parbar.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "results/parbar_model.h"
#include "shell/fonts.h"

// Set by the CParBar constructor and cleared by its destructor only while it still points at that
// bar, so the bar constructed last is the one named here.
CParBar* g_pParBar = nullptr;

namespace {

// The two faces (the program's bitmaps 151 and 152): blue for a set not in use, red for the
// set in use, 70 x 35.
QImage ButtonFace(bool selected)
{
    // The face has the fixed button size whatever the widget's size, and RGB32 has no alpha, so
    // the gradient fill below covers every pixel.
    QImage img(kParButtonWidth, kParButtonHeight, QImage::Format_RGB32);
    QPainter p(&img);
    const QColor top = selected ? QColor(236, 80, 64) : QColor(72, 120, 220);
    const QColor bottom = selected ? QColor(150, 20, 16) : QColor(20, 48, 140);
    // Vertical gradient from the top colour at y = 0 to the bottom colour at y = kParButtonHeight.
    QLinearGradient g(0, 0, 0, kParButtonHeight);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    // Light top and left edges with dark right and bottom edges give a raised bevel, in a red or a
    // blue tint depending on the state.
    p.setPen(selected ? QColor(255, 200, 190) : QColor(190, 210, 255));
    p.drawLine(0, 0, kParButtonWidth - 1, 0);
    p.drawLine(0, 0, 0, kParButtonHeight - 1);
    p.setPen(QColor(10, 10, 30));
    p.drawLine(kParButtonWidth - 1, 0, kParButtonWidth - 1, kParButtonHeight - 1);
    p.drawLine(0, kParButtonHeight - 1, kParButtonWidth - 1, kParButtonHeight - 1);
    return img;
}

}  // namespace

// ---------------------------------------------------------------------------------------

CParButton::CParButton(QWidget* parent) : QAbstractButton(parent)
{
    // No focus policy, so clicking a button never takes keyboard focus from another widget.
    setFocusPolicy(Qt::NoFocus);
    // Mouse tracking makes plain moves, with no button held, reach the event filter that CParBar
    // installs, which relays them to the balloon tip.
    setMouseTracking(true);
}

void CParButton::SetSelected(int selected)
{
    m_nSelected = selected;
    // repaint draws at once instead of queueing an update, so the new face is shown before control
    // returns.
    repaint();
}

void CParButton::SetCaption(const QString& caption)
{
    m_strCaption = caption;
    // The caption is kept both in m_strCaption, which Picture draws, and as the button text.
    setText(caption);
    repaint();
}

QImage CParButton::Picture() const
{
    // Before the widget has a size, the picture takes the default button size; on a widget larger
    // than the face, the black fill shows where the face does not reach.
    QImage img(size().isEmpty() ? QSize(kParButtonWidth, kParButtonHeight) : size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.drawImage(0, 0, ButtonFace(m_nSelected != 0));
    const int h = img.height();
    QFont f(HeitiFace());
    f.setBold(true);
    // The text height is two thirds of the picture height, e.g. 35 pixels high gives 70 / 3 = 23
    // pixel text; the result is clamped to at least 1 because setPixelSize needs a positive size.
    f.setPixelSize(2 * h / 3 > 0 ? 2 * h / 3 : 1);
    p.setFont(f);
    p.setPen(QColor(255, 255, 0));
    p.drawText(img.rect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, m_strCaption);
    return img;
}

void CParButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The whole picture is rebuilt and drawn on each paint; the event's rectangle is ignored.
    p.drawImage(0, 0, Picture());
}

// ---------------------------------------------------------------------------------------

CBalloonTip::CBalloonTip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), m_font(QApplication::font())
{
    // Shown without activating, so the window under the cursor keeps its focus while the tip is
    // up.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The logic reads the cursor and shows or hides this window only through these three
    // callbacks; ShowAt is reached through showWindow.
    m_logic.cursorPos = [] {
        const QPoint p = QCursor::pos();
        return BalloonPoint{p.x(), p.y()};
    };
    m_logic.showWindow = [this](const std::string& text, BalloonPoint at) { ShowAt(text, at); };
    m_logic.hideWindow = [this] { hide(); };
}

// The logic is destroyed in the destructor body, while the window its callbacks capture by this
// still exists.
CBalloonTip::~CBalloonTip() { m_logic.Destroy(); }

bool CBalloonTip::Create(QWidget* owner)
{
    (void)owner;  // a top-level tooltip window; the owner feeds it its mouse messages
    // Starts hidden; the window appears only when the logic calls showWindow.
    hide();
    return true;
}

void CBalloonTip::AddTool(QWidget* tool, const QString& text) { m_logic.AddTool(tool, text.toStdString()); }

void CBalloonTip::SetFont(const QFont& font)
{
    m_font = font;
    update();
}

void CBalloonTip::RelayEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseMove:
        // The tool is looked up from the screen position of the cursor, not from the event's
        // receiver, so a relayed move names the widget actually under the mouse.
        m_logic.RelayMouseMove(QApplication::widgetAt(QCursor::pos()));
        break;
    case QEvent::MouseButtonPress:
    // Presses and double-clicks are both passed on as a button-down; all other event types are
    // ignored.
    case QEvent::MouseButtonDblClick: m_logic.RelayButtonDown(); break;
    default: break;
    }
}

QSize CBalloonTip::TextExtent(const QString& text) const
{
    const QFontMetrics fm(m_font);
    // A zero-size rectangle with no wrap flag lets boundingRect grow to fit the text, breaking
    // lines only at line feeds.
    const QRect r = fm.boundingRect(QRect(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    return r.size();
}

void CBalloonTip::ShowAt(const std::string& text, BalloonPoint at)
{
    // Hidden first, so the resize, mask and move below happen while nothing is on screen.
    hide();
    m_text = QString::fromStdString(text);
    const QSize ext = TextExtent(m_text);
    // The shape comes from the text extent; the rounded body uses W x H while the window is
    // resized to width x height, which also holds the tail.
    m_shape = MakeBalloonShape(ext.width(), ext.height());
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, m_shape.W, m_shape.H), 6, 5);
    QPolygon tail;
    for (const BalloonPoint& p : m_shape.tail) tail << QPoint(p.x, p.y);
    // The mask joins the body's outline with the tail polygon, so the window is only painted and
    // clicked within those two parts.
    const QRegion region = QRegion(body.toFillPolygon().toPolygon()).united(QRegion(tail));
    resize(m_shape.width, m_shape.height);
    setMask(region);
    // BalloonOrigin turns the shape and the point given by the logic into the window's top-left
    // corner.
    const BalloonPoint o = BalloonOrigin(m_shape, at);
    move(o.x, o.y);
    show();
    raise();
}

void CBalloonTip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    QPainterPath outline;
    // The outline is inset by half a pixel so a one-pixel pen falls on whole pixels inside the
    // mask.
    outline.addRoundedRect(QRectF(0.5, 0.5, m_shape.W - 1, m_shape.H - 1), 6, 5);
    QPolygonF tail;
    for (const BalloonPoint& pt : m_shape.tail) tail << QPointF(pt.x, pt.y);
    outline = outline.united([&] {
        QPainterPath t;
        t.addPolygon(tail);
        t.closeSubpath();
        return t;
    }());
    p.fillPath(outline, pal.color(QPalette::Base));
    // A 3-pixel stroke in the Mid colour under a 1-pixel stroke in the Text colour; the mask clips
    // the outer part of the wide stroke.
    p.setPen(QPen(pal.color(QPalette::Mid), 3));
    p.drawPath(outline);
    p.setPen(QPen(pal.color(QPalette::Text), 1));
    p.drawPath(outline);
    p.setFont(m_font);
    p.setPen(Qt::black);
    // The text starts at 12, 10, inside the rounded corners, in the font given by SetFont.
    p.drawText(QRect(12, 10, width() - 12, height() - 10), Qt::AlignLeft | Qt::AlignTop, m_text);
}

// ---------------------------------------------------------------------------------------

CParBar::CParBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CParBar"));
    g_pParBar = this;
    setMouseTracking(true);
    // Buttons sit side by side at the fixed size; each caption is a placeholder until Show copies
    // the model's.
    for (int k = 0; k < kParButtons; ++k) {
        m_buttons[k] = new CParButton(this);
        m_buttons[k]->SetCaption(QStringLiteral("par1"));
        m_buttons[k]->setGeometry(kParButtonWidth * k, 0, kParButtonWidth, kParButtonHeight);
        // Each button, and below the bar itself, is filtered so that its mouse events reach the
        // tip through eventFilter.
        m_buttons[k]->installEventFilter(this);
        // k is captured by value, so button k always selects set k.
        connect(m_buttons[k], &QAbstractButton::clicked, this, [k] { g_ParBar.SelectParamSet(k); });
    }
    installEventFilter(this);
    // Any change in g_ParBar re-runs Show; the destructor clears this callback before the bar goes
    // away.
    g_ParBar.onChange = [this] { Show(); };
}

CParBar::~CParBar()
{
    // Cleared first, so the model cannot call Show on a bar being destroyed.
    g_ParBar.onChange = nullptr;
    // The tip is created with no Qt parent, so Qt will not delete it and it is deleted here.
    delete m_tip;
    if (g_pParBar == this) g_pParBar = nullptr;
}

void CParBar::OnInitialUpdate()
{
    // Returns at once when g_ParBar.Ready() is true, creating no tip.
    if (g_ParBar.Ready()) return;
    m_tip = new CBalloonTip;
    m_tip->Create(this);
    m_tip->SetFont(g_FontLabel);
    // The tip is set up before FirstInitialUpdate, so any Show reached through onChange during it
    // finds m_tip set.
    g_ParBar.FirstInitialUpdate();
}

void CParBar::RefreshButtons() { g_ParBar.RefreshButtons(); }

void CParBar::SelectParamSet(int index) { g_ParBar.SelectParamSet(index); }

void CParBar::Show()
{
    // Positions follow contentsRect, so the bar's margins shift the whole row.
    const QRect r = contentsRect();
    for (int k = 0; k < kParButtons; ++k) {
        CParButton* b = m_buttons[k];
        b->setGeometry(r.left() + kParButtonWidth * k, r.top(), kParButtonWidth, kParButtonHeight);
        // Setters run only when a value differs, since each one repaints at once.
        if (b->Selected() != g_ParBar.Selected(k)) b->SetSelected(g_ParBar.Selected(k));
        const QString caption = QString::fromStdString(g_ParBar.Caption(k));
        if (b->Caption() != caption) b->SetCaption(caption);
        // The tooltip text is handed to the tip again for every button on each Show.
        if (m_tip) m_tip->AddTool(b, QString::fromStdString(g_ParBar.Tooltip(k)));
    }
}

bool CParBar::eventFilter(QObject* watched, QEvent* e)
{
    if (m_tip) m_tip->RelayEvent(e);
    // Events are only watched: the base filter's result is returned, so they still reach their
    // targets.
    return QWidget::eventFilter(watched, e);
}

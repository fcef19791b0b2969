/*
 * Draws the frameless reset-question dialog. PaintPromptFace renders a white fill, three nested
 * frames and the red question text into an image on every paint. The constructor sizes the two
 * buttons in dialog units, centres the 400 by 200 window on the primary screen, and puts 确定 and 取消
 * under the first and third quarters. The font and text come from globals, which CreatePromptFont
 * and the caller must set before the dialog is shown.
 */
#include "launchers/quorvin/reset_prompt.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "launchers/ui/launcher_ui.h"
#include "platform/canvas.h"

QFont g_PromptFont;
QString g_PromptText;

QString ResetQuestionText()
{
    return QStringLiteral(
        "是否需要初始化软件设置？\n如果你遇到打不开软件或报错！\n请执行该操作“确定”。\n"
        "确定：继续操作。\n取消：退出操作。");
}

void CreatePromptFont() { g_PromptFont = MakeGdiFont(LauncherSongtiFace(), 24, 12); }

QImage PaintPromptFace(int w, int h, const QFont& font, const QString& text)
{
    QImage img(w, h, QImage::Format_RGB32);
    Canvas dc(img);
    dc.FillRect(CanvasRect{0, 0, w, h}, RgbRef(255, 255, 255));
    // Draws a closed rectangle with a 3-pixel pen, inset pixels in from each edge, and restores
    // the previous pen afterward.
    auto frame = [&](int inset, COLORREF color) {
        const GdiPen old = dc.SelectPen(GdiPen{3, color});
        dc.MoveTo(inset, inset);
        dc.LineTo(w - inset, inset);
        dc.LineTo(w - inset, h - inset);
        dc.LineTo(inset, h - inset);
        dc.LineTo(inset, inset);
        dc.SelectPen(old);
    };
    frame(0, RgbRef(0, 0, 0));
    frame(2, RgbRef(128, 128, 128));
    frame(5, RgbRef(192, 192, 192));
    const QFont oldFont = dc.SelectFont(font);
    dc.SetBkMode(kTransparent);
    dc.SetTextColor(RgbRef(255, 0, 0));
    // For the 400 by 200 dialog, the text box values are 20, 25, 380 and 150.
    dc.DrawText(text.toStdString(), CanvasRect{w / 20, h / 8, 19 * w / 20, 3 * h / 4}, kDtLeft);
    dc.SelectFont(oldFont);
    return img;
}

CResetPromptDialog::CResetPromptDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // Template 103's buttons: 50 x 14 dialog units of the "System" font (8 x 16 base units).
    const DialogUnits system;
    m_Ok = new QPushButton(QStringLiteral("确定"), this);
    m_Ok->resize(system.X(50), system.Y(14));
    m_Ok->setDefault(true);
    m_Cancel = new QPushButton(QStringLiteral("取消"), this);
    m_Cancel->resize(system.X(50), system.Y(14));
    connect(m_Ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(400, 200);
    // The window starts at the origin and is centred only when a primary screen exists. On a 1920
    // by 1080 screen at 0,0 it goes to 760, 440.
    move(0, 0);
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect desk = s->geometry();
        move(desk.x() + (desk.width() - width()) / 2, desk.y() + (desk.height() - height()) / 2);
    }
    const int W = width(), H = height();
    const int w = m_Ok->width(), h = m_Ok->height();
    // The buttons sit 15 pixels above the bottom edge, centred at a quarter and three quarters of
    // the width: x 100 and x 300.
    m_Ok->move(W / 4 - w / 2, H - h - 15);
    m_Ok->setFont(g_PromptFont);
    const int cw = m_Cancel->width(), ch = m_Cancel->height();
    m_Cancel->move(3 * W / 4 - cw / 2, H - ch - 15);
    m_Cancel->setFont(g_PromptFont);
    m_Ok->setFocus();
}

void CResetPromptDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, PaintPromptFace(width(), height(), g_PromptFont, g_PromptText));
}

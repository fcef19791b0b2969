/*
 * Puts prompts on screen: plain message boxes through QMessageBox with the OK button relabelled,
 * and confirmations in a frameless CConfirmDialog whose whole face is a picture drawn again on
 * every paint. That picture reads g_ConfirmText, so Confirm stores the text before it builds the
 * dialog. RunConfirmDialog and ShowNotice go through Prompts() rather than straight to the dialog.
 * PromptOwner supplies the parent for most boxes.
 */
#include "shell/confirm_dialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "model/tables.h"
#include "platform/canvas.h"
#include "shell/fonts.h"
#include "shell/mainframe.h"

namespace {
constexpr int kBoxWidth = 500;
constexpr int kBoxHeight = 310;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 40;
}  // namespace

CConfirmDialog::CConfirmDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    setFixedSize(kBoxWidth, kBoxHeight);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect g = s->geometry();
        // Centred on the primary screen: on a 1920 x 1080 screen the centre is (959, 539), so the
        // box's top-left is (709, 384).
        move(g.center() - QPoint(kBoxWidth / 2, kBoxHeight / 2));
    }
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    const int W = kBoxWidth, H = kBoxHeight;
    for (QPushButton* b : {ok_, cancel_}) {
        b->setFixedSize(kButtonWidth, kButtonHeight);
        b->setFont(g_FontLarge);
    }
    // OK is centred at a quarter of the width and Cancel at three quarters: x = 70 and x = 320,
    // both at y = 310 - 40 - 15 = 255.
    ok_->move(W / 4 - kButtonWidth / 2, H - kButtonHeight - 15);
    cancel_->move(3 * W / 4 - kButtonWidth / 2, H - kButtonHeight - 15);
    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    // Enter goes to OK even while Cancel has the focus.
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    ok_->setFocus();
}

QImage PaintConfirmFace(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    Canvas dc(img);
    const CanvasRect R{0, 0, w, h};
    dc.FillRect(R, 0xFFFFFF);
    // Draws a closed rectangle inset pixels in from the edge with a 3-pixel pen, then puts the
    // previous pen back; the three calls below give nested borders.
    auto outline = [&](int inset, COLORREF color) {
        GdiPen old = dc.SelectPen({3, color});
        dc.MoveTo(R.left + inset, R.top + inset);
        dc.LineTo(R.right - inset, R.top + inset);
        dc.LineTo(R.right - inset, R.bottom - inset);
        dc.LineTo(R.left + inset, R.bottom - inset);
        dc.LineTo(R.left + inset, R.top + inset);
        dc.SelectPen(old);
    };
    outline(0, 0x000000);
    outline(2, 0x808080);
    outline(5, 0xC0C0C0);
    QFont old = dc.SelectFont(g_FontLarge);
    dc.SetBkMode(kTransparent);
    dc.SetTextColor(0x0000FF);
    // In the 500 x 310 box, the text rectangle is (25, 38) to (475, 232), which leaves the bottom
    // strip to the buttons.
    dc.DrawText(g_ConfirmText.str(), {w / 20, h / 8, 19 * w / 20, 3 * h / 4}, 0);
    dc.SelectFont(old);
    return img;
}

void CConfirmDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, PaintConfirmFace(width(), height()));
}

bool RunConfirmDialog() { return Prompts().Confirm(g_ConfirmText.str()); }

void ShowNotice(const Text& text)
{
    g_ConfirmText = text;
    (void)RunConfirmDialog();
}

QWidget* PromptOwner()
{
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    if (QWidget* w = QApplication::activeWindow()) return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QMainWindow")) return w;
    return nullptr;
}

void QtPromptService::ShowMessage(const std::string& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Varo"), QString::fromStdString(text),
                    QMessageBox::Ok, PromptOwner());
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

void QtPromptService::ShowTitledMessage(const std::string& title, const std::string& text)
{
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeModalWidget());
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

void QtPromptService::ShowNonBlocking(const std::string& text)
{
    QWidget* owner = g_pMainFrame ? static_cast<QWidget*>(g_pMainFrame) : QApplication::activeWindow();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Varo"), QString::fromStdString(text),
                                QMessageBox::Ok, owner);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    // The box is created with new and not kept anywhere, so deleting it on close is what frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void QtPromptService::ShowInformation(const std::string& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Varo"), QString::fromStdString(text),
                    QMessageBox::Ok, PromptOwner());
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

bool QtPromptService::Confirm(const std::string& text)
{
    // Set before the dialog exists, because every paint of the dialog reads the text from this
    // global.
    g_ConfirmText = text;
    CConfirmDialog dlg(PromptOwner());
    return dlg.exec() == QDialog::Accepted;
}

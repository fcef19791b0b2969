/*
 * Holds a label's text and background colours as COLORREF values and pushes them into its palette.
 * Each setter stores its value, with COLORREF(-1) standing for the application palette's current
 * button-text or button colour, and then Apply copies both colours into the label's palette.
 */
#include "shell/color_label.h"

#include <QApplication>
#include <QPalette>

namespace {
COLORREF SystemColor(QPalette::ColorRole role)
{
    return FromQColor(QApplication::palette().color(QPalette::Active, role));
}
}  // namespace

CColorLabel::CColorLabel(QWidget* parent)
    : QLabel(parent),
      text_(SystemColor(QPalette::ButtonText)),
      bk_(SystemColor(QPalette::Button))
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
    // Without autofill the label paints no background, so the Window colour set by Apply would
    // never show.
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
    Apply();
}

void CColorLabel::SetTextColor(COLORREF c)
{
    // -1 is resolved once, here, so later changes to the application palette are not followed.
    text_ = c == COLORREF(-1) ? SystemColor(QPalette::ButtonText) : c;
    Apply();
}

void CColorLabel::SetBkColor(COLORREF c)
{
    bk_ = c == COLORREF(-1) ? SystemColor(QPalette::Button) : c;
    Apply();
}

void CColorLabel::Apply()
{
    QPalette pal = palette();
    // Writing all three groups keeps the colours the same when the window is inactive or the label
    // is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::WindowText, ToQColor(text_));
        pal.setColor(group, QPalette::Window, ToQColor(bk_));
    }
    setPalette(pal);
    update();
}

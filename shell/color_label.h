#pragma once
// A static text whose text and background colours the owner sets; -1 stands for the system
// colours (button text, button face) read at the moment of the call.
#include <QLabel>

#include "platform/canvas.h"

class CColorLabel : public QLabel {
    Q_OBJECT
public:
    explicit CColorLabel(QWidget* parent = nullptr);
    void SetTextColor(COLORREF c);
    void SetBkColor(COLORREF c);
    COLORREF TextColor() const { return text_; }
    COLORREF BkColor() const { return bk_; }

private:
    void Apply();
    COLORREF text_;
    COLORREF bk_;
};

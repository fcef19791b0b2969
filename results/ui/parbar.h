#pragma once
// The parameter-set bar (between the control pane and the result pane): ten buttons for the
// user sets, each captioned with its set's name and carrying a balloon tooltip with the
// set's values. It shows g_ParBar and forwards presses to it.
#include <QAbstractButton>
#include <QWidget>

#include "results/balloon_model.h"

// Owner-drawn button: a blue face, red while its set is in use, the caption in yellow.
class CParButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CParButton(QWidget* parent = nullptr);
    void SetSelected(int selected);
    void SetCaption(const QString& caption);
    int Selected() const { return m_nSelected; }
    const QString& Caption() const { return m_strCaption; }
    QSize sizeHint() const override { return {70, 35}; }
    // The button's picture (what paintEvent shows).
    QImage Picture() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_nSelected = 0;
    QString m_strCaption;
};

// The balloon tooltip window over BalloonTipLogic.
class CBalloonTip : public QWidget {
    Q_OBJECT
public:
    CBalloonTip();
    ~CBalloonTip() override;
    // Creates the hidden pop-up owned by owner.
    bool Create(QWidget* owner);
    void AddTool(QWidget* tool, const QString& text);
    // Mouse messages of the owner's children (moves and button presses).
    void RelayEvent(QEvent* e);
    void SetFont(const QFont& font);
    BalloonTipLogic& Logic() { return m_logic; }
    // Extent of a text as DrawText measures it (lines broken at line feeds).
    QSize TextExtent(const QString& text) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void ShowAt(const std::string& text, BalloonPoint at);
    BalloonTipLogic m_logic;
    QFont m_font;
    QString m_text;
    BalloonShape m_shape;
};

class CParBar : public QWidget {
    Q_OBJECT
public:
    explicit CParBar(QWidget* parent = nullptr);
    ~CParBar() override;

    void OnInitialUpdate();
    void RefreshButtons();
    void SelectParamSet(int index);
    CParButton* Button(int k) const { return k >= 0 && k < 10 ? m_buttons[k] : nullptr; }
    CBalloonTip* Tip() const { return m_tip; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Show();
    CParButton* m_buttons[10];
    CBalloonTip* m_tip = nullptr;
};

extern CParBar* g_pParBar;

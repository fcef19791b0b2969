#pragma once
// The program's own message box: a borderless 500 x 310 box centred on the desktop that
// shows g_ConfirmText in large red letters with "确定" and "取消".
#include <QDialog>

#include "platform/prompts.h"
#include "platform/text.h"

class QPushButton;

class CConfirmDialog : public QDialog {
    Q_OBJECT
public:
    explicit CConfirmDialog(QWidget* parent = nullptr);
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPushButton* ok_;
    QPushButton* cancel_;
};

// The confirmation box's picture for a w x h client area (what paintEvent shows).
class QImage;
QImage PaintConfirmFace(int w, int h);

// g_ConfirmText in the confirmation box through the prompt service; true for "确定".
bool RunConfirmDialog();
// Shows one text in the confirmation box and ignores the answer.
void ShowNotice(const Text& text);

// The prompt service of the running program: message boxes, and confirmations in
// CConfirmDialog.
// The parent of a prompt: the modal dialog in front, else the active window, else the main
// window; a box without one may open behind a maximised main window.
class QWidget;
QWidget* PromptOwner();

class QtPromptService : public PromptService {
public:
    void ShowMessage(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    // Owned by the modal dialog that is up (the search window at start-up).
    void ShowTitledMessage(const std::string& title, const std::string& text) override;
    // A box owned by the main window that is only shown: the event loop goes on.
    void ShowNonBlocking(const std::string& text) override;
    void ShowInformation(const std::string& text) override;
};

#pragma once
// Quorvin's question (dialog 103): a bare 400 x 200 box centred on the screen with a painted
// face, "确定" and "取消".
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QString>

class QPushButton;

extern QFont g_PromptFont;     // "宋体", 24 x 12, normal
extern QString g_PromptText;   // what the box paints

// The question; lines break at "\n".
QString ResetQuestionText();
// Creates g_PromptFont (needs the GUI application object).
void CreatePromptFont();

// The face of a W x H box: white, three framed rectangles, the red text.
QImage PaintPromptFace(int w, int h, const QFont& font, const QString& text);

class CResetPromptDialog : public QDialog {
    Q_OBJECT
public:
    explicit CResetPromptDialog(QWidget* parent = nullptr);
    QPushButton* OkButton() const { return m_Ok; }
    QPushButton* CancelButton() const { return m_Cancel; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPushButton* m_Ok = nullptr;
    QPushButton* m_Cancel = nullptr;
};

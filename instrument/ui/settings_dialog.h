#pragma once
// The modeless settings dialog "设置": the eight settings of m_Live stepped with arrows.
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <array>
#include <functional>

#include "instrument/settings.h"

class CSettingsDialog : public QDialog {
public:
    explicit CSettingsDialog(QWidget* parent = nullptr);
    ~CSettingsDialog() override;

    // Creates (shows) the modeless window; its frame's top-left corner goes to the bottom-left
    // corner of anchor when one is given. Then the initial set-up: all rows shown, and sent
    // while idle.
    void Create(QWidget* anchor = nullptr);
    bool HasWindow() const { return m_created && isVisible(); }
    void DestroyWindow();

    CSettingsModel& Model() { return m_model; }
    QLabel* CaptionLabel(int row) const { return m_captions[row]; }
    QLabel* ValueLabel(int row) const { return m_values[row]; }
    QAbstractButton* DownButton(int row) const { return m_down[row]; }
    QAbstractButton* UpButton(int row) const { return m_up[row]; }

    static constexpr QColor kFaceColor{52, 82, 125};

    // Enter and Esc do not close the dialog.
    void accept() override {}
    void reject() override {}

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent* e) override;  // the caption's close box does nothing

private:
    void InstallHooks();
    void RemoveHooks();

    CSettingsModel m_model;
    std::array<QLabel*, 8> m_captions{};
    std::array<QLabel*, 8> m_values{};
    std::array<QAbstractButton*, 8> m_down{};
    std::array<QAbstractButton*, 8> m_up{};
    bool m_created = false;
};

// The frame's settings dialog: the Settings button closes its window when open, otherwise
// a new dialog replaces the old one and opens.
void ToggleSettingsDialog();
CSettingsDialog* CurrentSettingsDialog();
// Frees the frame's dialog object (at exit, before the application object goes).
void DeleteSettingsDialog();
// Where the window opens: below the parameter-set bar; may be null.
void SetSettingsDialogAnchor(QWidget* anchor);
// How a window's frame is put with its top-left corner at a point of the screen: the shell's
// knows the window manager's frame and the screen's work area. Without one, Qt's move.
using FramePlacer = std::function<void(QWidget& window, const QPoint& frameTopLeft)>;
void SetSettingsDialogPlacer(FramePlacer placer);

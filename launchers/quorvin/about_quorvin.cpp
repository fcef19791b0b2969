/*
 * Builds Quorvin's fixed 300 by 90 about box with absolute positions: the launcher icon at 32
 * pixels, a named version label and a default 确定 button that accepts the dialog.
 */
#include "launchers/quorvin/about_quorvin.h"

#include <QLabel>
#include <QPushButton>

#include "desktop/window_hints.h"
#include "launchers/ui/launcher_ui.h"

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent)
{
    // Caption and close only, also under openbox: minimised, it would leave nothing on screen.
    OfferCaptionOnly(*this, Qt::Dialog, true);
    setWindowTitle(QStringLiteral("关于 Quorvin"));
    QFont f = DialogFont(LauncherSongtiFace(), 9);
    setFont(f);
    setFixedSize(300, 90);
    auto* icon = new QLabel(this);
    icon->setPixmap(LauncherIcon().pixmap(32, 32));
    icon->setGeometry(16, 20, 32, 32);
    auto* name = new QLabel(QStringLiteral("Quorvin 1.0 版"), this);
    // The object name lets findChild look this label up.
    name->setObjectName(QStringLiteral("version"));
    name->setGeometry(64, 22, 140, 20);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setGeometry(214, 16, 70, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

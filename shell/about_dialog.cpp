#include "shell/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "shell/fonts.h"
#include "shell/icons.h"

// The template's layout (icon, two lines, OK at the top right), widened for the face in use.
CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于 Varo"));
    setFixedSize(420, 96);
    QFont f = g_FontLabel;
    f.setPixelSize(12);
    setFont(f);
    auto* icon = new QLabel(this);
    icon->setPixmap(VaroIcon().pixmap(32, 32));
    icon->setGeometry(16, 30, 32, 32);
    auto* name = new QLabel(QStringLiteral("Varo示波极谱仪控制分析软件V1.0版"), this);
    name->setGeometry(60, 17, 250, 16);
    auto* line2 = new QLabel(QStringLiteral("版权所有 (C) 2026"), this);
    line2->setGeometry(60, 44, 250, 16);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setGeometry(330, 12, 75, 24);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

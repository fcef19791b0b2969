// The settings-reset launcher.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "launchers/quorvin/quorvin_app.h"

int main(int argc, char** argv)
{
    // Help is handled before QApplication exists, so the usage prints even without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(QuorvinUsage().c_str(), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvin"));
    CQuorvinApp theApp;
    theApp.InitInstance();
    // The result of InitInstance is ignored; the exit code is always 0.
    return 0;
}

/*
 * Configures and runs the restart launcher. The splash stops running Varo once it is shown. Its
 * single timer tick starts "varo" from the launcher's own folder and then rejects the splash.
 * InitInstance returns false, so the program ends when the modal splash closes.
 */
#include "launchers/sabrel/sabrel_app.h"

#include "launchers/processes.h"
#include "launchers/ui/splash_dialog.h"

SplashLayout SabrelSplashLayout()
{
    SplashLayout l;
    l.caption = QStringLiteral("Sabrel");
    l.pointSize = 20;
    // Sizes and the text rectangle are in dialog units; the splash turns them into pixels with
    // DialogUnitsOf of its font.
    l.width = 102;
    l.height = 27;
    l.textX = 27;
    l.textY = 8;
    l.textW = 47;
    l.textH = 11;
    return l;
}

std::string SabrelUsage()
{
    return "Usage: sabrel\n"
           "Stops every running Varo of this user (SIGTERM, SIGKILL after 5 s) and starts\n"
           "Varo again 2 seconds later: the program \"varo\" in the folder of sabrel itself,\n"
           "without arguments, in the current directory, where Varo reads the state files it\n"
           "wrote when it was stopped. No file is removed.\n";
}

bool CSabrelApp::InitInstance()
{
    CSplashDialog splash(SabrelSplashLayout());
    splash.onTimer = [](CSplashDialog& s) {
        StartProgram(LauncherDirectory() + "/varo");
        s.reject();
    };
    splash.exec();
    return false;
}

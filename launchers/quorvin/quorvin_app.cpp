/*
 * Configures the Quorvin launcher. InitInstance makes the prompt font and shows the splash
 * modally. The splash's timer callback closes the splash and runs ResetAndRestart, which asks the
 * question, deletes the state files only on 确定 and then starts varo in every case.
 */
#include "launchers/quorvin/quorvin_app.h"

#include "launchers/processes.h"
#include "launchers/quorvin/about_quorvin.h"
#include "launchers/quorvin/reset_prompt.h"
#include "launchers/ui/splash_dialog.h"

SplashLayout QuorvinSplashLayout()
{
    SplashLayout l;
    l.caption = QStringLiteral("Quorvin");
    l.pointSize = 22;
    l.width = 106;
    l.height = 39;
    l.textX = 27;
    l.textY = 16;
    l.textW = 51;
    l.textH = 8;
    l.aboutEntry = QStringLiteral("关于 Quorvin(&A)...");
    return l;
}

pid_t ResetAndRestart(QWidget* parent, const std::string& launcherDir, const std::string& stateDir)
{
    // This must be set before the prompt paints, because its paintEvent reads g_PromptText.
    g_PromptText = ResetQuestionText();
    CResetPromptDialog prompt(parent);
    if (prompt.exec() == QDialog::Accepted) DeleteStateFiles(stateDir);
    // Varo is started whether the prompt was accepted or cancelled; the timer callback discards
    // the returned pid.
    return StartProgram(launcherDir + "/varo");
}

std::string QuorvinUsage()
{
    return "Usage: quorvin\n"
           "Stops every running Varo of this user (SIGTERM, SIGKILL after 5 s), asks whether\n"
           "Varo's settings are to be reset and starts Varo again: the program \"varo\" in the\n"
           "folder of quorvin itself, without arguments, in the current directory.\n"
           "On \"确定\" the state files modepos, default.ini, tmp.vr and stand.ini are removed\n"
           "from the current directory, the folder where the restarted Varo keeps them;\n"
           "the backup tmp-bk.vr stays.\n";
}

void SetUpQuorvinSplash(CSplashDialog& splash, const std::string& launcherDir,
                        const std::string& stateDir)
{
    splash.showAbout = [](QWidget* parent) {
        CAboutDialog about(parent);
        about.exec();
    };
    // The directories are captured by value because the arguments are temporaries in InitInstance,
    // gone before the splash's timer runs.
    splash.onTimer = [launcherDir, stateDir](CSplashDialog& s) {
        // The splash is rejected first, and the modal prompt then runs with it as parent.
        s.reject();
        ResetAndRestart(&s, launcherDir, stateDir);
    };
}

bool CQuorvinApp::InitInstance()
{
    CreatePromptFont();
    CSplashDialog splash(QuorvinSplashLayout());
    // Varo keeps its files in its working directory, which the restarted one inherits.
    SetUpQuorvinSplash(splash, LauncherDirectory(), WorkingDirectory());
    splash.exec();
    return false;
}

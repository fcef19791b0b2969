#pragma once
// The settings-reset launcher: stop Varo, splash, the question, on OK remove four state
// files, start Varo again.
#include <sys/types.h>

#include <string>

class QWidget;
struct SplashLayout;

SplashLayout QuorvinSplashLayout();

// Timer 1's work after the splash has ended: asks, removes the reset files from stateDir on
// OK, and in either case starts varo beside the launcher. Returns the started pid or -1.
pid_t ResetAndRestart(QWidget* parent, const std::string& launcherDir, const std::string& stateDir);

// The splash's about box and timer 1: the question, then the reset in stateDir and the start
// of launcherDir/varo.
class CSplashDialog;
void SetUpQuorvinSplash(CSplashDialog& splash, const std::string& launcherDir,
                        const std::string& stateDir);

std::string QuorvinUsage();

class CQuorvinApp {
public:
    // The whole run: font, modal splash, question. False: the program ends.
    bool InitInstance();
};

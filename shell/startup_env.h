#pragma once
// What the program checks and sets up around the application object: a display to open the
// window on, and Qt's own texts (file dialogs, message-box buttons) in Chinese.
#include <string>

class QCoreApplication;

// Whether Qt will find a display: a -platform option, QT_QPA_PLATFORM, DISPLAY or
// WAYLAND_DISPLAY. env returns the value of a variable or null.
bool DisplayAvailable(int argc, char** argv, const char* (*env)(const char*));
// Varo's message when there is none.
std::string NoDisplayMessage();

// Loads Qt's Chinese translations whatever the system locale; false when none is installed.
bool InstallChineseTranslations(QCoreApplication& app);
// Makes Chinese (China) the default locale of the widgets, so that Qt's own dialogs format
// sizes and dates in Chinese. Varo's own numbers do not follow it: they are formatted by the
// C library (LC_NUMERIC "C") or in QString's C formats.
void SetChineseWidgetLocale();

/*
 * Checks for a display before the application starts, gives the message when there is none, and
 * loads Qt's Chinese texts and locale.
 */
#include "shell/startup_env.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>

bool DisplayAvailable(int argc, char** argv, const char* (*env)(const char*))
{
    // argv[0] is skipped; both "-platform name" and "-platform=name" count.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
            return true;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = env(name);
        // A variable that is set but empty does not count.
        if (v && *v) return true;
    }
    return false;
}

std::string NoDisplayMessage()
{
    return "varo: no display to open the window on (DISPLAY is not set).\n"
           "  Set DISPLAY, run it on a virtual X server (xvfb-run -a varo ...),\n"
           "  or without any window with QT_QPA_PLATFORM=offscreen.\n";
}

bool InstallChineseTranslations(QCoreApplication& app)
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    bool any = false;
    for (const char* name : {"qtbase"}) {
        // The translator is owned by the application, so an installed one lives as long as the
        // application does; one that fails to load is deleted.
        auto* t = new QTranslator(&app);
        if (t->load(chinese, QString::fromLatin1(name), QStringLiteral("_"), dir)) {
            app.installTranslator(t);
            any = true;
        } else {
            delete t;
        }
    }
    return any;
}

void SetChineseWidgetLocale() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

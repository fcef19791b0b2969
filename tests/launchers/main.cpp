// The launcher tests need the GUI application object; widgets run offscreen.
#include <QApplication>
#include <gtest/gtest.h>

#include "launchers/quorvin/reset_prompt.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CreatePromptFont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

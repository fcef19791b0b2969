#pragma once
// The Qt side of the data-file commands: their file dialogs, their registration on the main
// frame, and the notice about damaged state files once the main window is up.
#include <memory>
#include <string>

class CMainFrame;
class QFileDialog;
class QWidget;

// The save (save = true) or open dialog of the data files, set up as the commands show it:
// filters "Varo Files(*.vr)" (selected) and "All Files(*.*)" (every file), default extension
// "vr", the save dialog opening on "数据结果" and asking before it replaces a file.
std::unique_ptr<QFileDialog> MakeDataFileDialog(bool save, QWidget* owner);
// Runs that dialog modally (owned by the main window); false when cancelled.
bool AskDataFilePath(bool save, std::string& path);

// Gives the frame the three commands and arms the damaged-file notice for its first show.
void RegisterDataFileCommands(CMainFrame& frame);
// Fills g_DataFilePaths with the dialogs above and adds RegisterDataFileCommands to the
// frame-created hooks (InstallResults calls it).
void InstallDataFileCommands();

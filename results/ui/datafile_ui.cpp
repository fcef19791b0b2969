#include "results/ui/datafile_ui.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QPointer>

#include "platform/timer.h"
#include "results/datafile_commands.h"
#include "results/ui/dialogs.h"
#include "shell/file_dialog.h"
#include "shell/mainframe.h"
#include "shell/shell_hooks.h"

namespace {

// While a modal dialog is up (the plotting warm-up at start-up) the notice waits for it.
constexpr int kNoticeRetryMs = 200;

void ShowNoticeWhenFree(QPointer<QWidget> frame)
{
    if (!frame) return;
    if (QApplication::activeModalWidget()) {
        Timers().Start(kNoticeRetryMs, [frame] { ShowNoticeWhenFree(frame); }, true);
        return;
    }
    ShowDamagedStateFilesNotice();
}

// Starts the notice on the frame's first show, from the event loop, so that start-up goes on.
class NoticeOnFirstShow : public QObject {
public:
    // A child of the frame: it goes with it. The frame is held as a plain widget, since
    // events may still arrive while the frame is being destroyed.
    explicit NoticeOnFirstShow(QWidget& frame) : QObject(&frame), frame_(&frame) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == frame_ && e->type() == QEvent::Show && !armed_) {
            armed_ = true;
            QPointer<QWidget> frame = frame_;
            Timers().Start(0, [frame] { ShowNoticeWhenFree(frame); }, true);
            frame_->removeEventFilter(this);
        }
        return false;
    }

private:
    QWidget* frame_;
    bool armed_ = false;
};

}  // namespace

std::unique_ptr<QFileDialog> MakeDataFileDialog(bool save, QWidget* owner)
{
    FileDialogSetup setup;
    setup.save = save;
    setup.nameFilters = {QString::fromUtf8(kDataFileFilterName), QString::fromUtf8(kAllFilesFilterName)};
    setup.shownFilters = {{1, QString::fromUtf8(kAllFilesFilterText)}};
    setup.defaultSuffix = QString::fromUtf8(kDataFileExtension);
    if (save) setup.initialName = QString::fromUtf8(kSaveDataInitialName);
    return MakeFileDialog(setup, owner);
}

bool AskDataFilePath(bool save, std::string& path)
{
    QWidget* owner = g_pMainFrame ? static_cast<QWidget*>(g_pMainFrame) : DialogOwner();
    auto dlg = MakeDataFileDialog(save, owner);
    if (dlg->exec() != QDialog::Accepted) return false;
    const QStringList files = dlg->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return false;
    path = files.first().toStdString();
    return true;
}

void RegisterDataFileCommands(CMainFrame& f)
{
    f.SetCommand(kCmdSaveData, OnSaveData, DataFileCommandEnabled);
    f.SetCommand(kCmdOpenData, OnOpenData, DataFileCommandEnabled);
    f.SetCommand(kCmdRecoverData, OnRecoverData, DataFileCommandEnabled);
    f.installEventFilter(new NoticeOnFirstShow(f));
}

void InstallDataFileCommands()
{
    g_DataFilePaths.askSavePath = [](std::string& path) { return AskDataFilePath(true, path); };
    g_DataFilePaths.askOpenPath = [](std::string& path) { return AskDataFilePath(false, path); };
    g_ShellHooks.frameCreated.push_back(RegisterDataFileCommands);
}

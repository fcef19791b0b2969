#include "results/ui/datafile_ui.h"

#include <QApplication>
#include <QEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>
#include <QTreeView>

#include "platform/timer.h"
#include "results/datafile_commands.h"
#include "results/ui/dialogs.h"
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

// Qt's file model formats sizes and dates by the system's locale, not the widgets' one, and
// names a folder in English: these cells follow the default locale (Chinese) instead.
class LocalFileCells : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        const QLocale locale;
        switch (index.column()) {
        case kSize:
            if (files->isDir(file)) return QString();
            return locale.formattedDataSize(files->size(file), 2, QLocale::DataSizeTraditionalFormat);
        case kType:
            if (files->isDir(file)) return QStringLiteral("文件夹");
            break;
        case kDate: {
            const QDateTime when = files->lastModified(file);
            return when.isValid() ? locale.toString(when, QLocale::ShortFormat) : QString();
        }
        default: break;
        }
        return QIdentityProxyModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Qt's translation says "体积" (volume).
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section == kSize) return QStringLiteral("大小");
        return QIdentityProxyModel::headerData(section, o, role);
    }

    static constexpr int kSize = 1, kType = 2, kDate = 3;
};

// Qt sizes the columns for English texts at set-up: give size, type and date the room
// their texts need once a folder's entries are there, and again when they change.
void FitColumnsToContents(QFileDialog& dlg)
{
    auto* view = dlg.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dlg.findChild<QFileSystemModel*>();
    if (!view || !files) return;
    auto fit = [view] {
        for (int c = LocalFileCells::kSize; c <= LocalFileCells::kDate; ++c) view->resizeColumnToContents(c);
    };
    QObject::connect(files, &QFileSystemModel::directoryLoaded, view, fit);
    QObject::connect(files, &QFileSystemModel::dataChanged, view, fit);
    QObject::connect(files, &QFileSystemModel::rowsInserted, view, fit);
}

}  // namespace

std::unique_ptr<QFileDialog> MakeDataFileDialog(bool save, QWidget* owner)
{
    auto dlg = std::make_unique<QFileDialog>(owner);
    // Qt's own dialog everywhere: the default extension and the question before replacing a
    // file then apply to the name as it will be written.
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setProxyModel(new LocalFileCells(dlg.get()));
    FitColumnsToContents(*dlg);
    dlg->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QString varo = QString::fromUtf8(kDataFileFilterName);
    dlg->setNameFilters({varo, QString::fromUtf8(kAllFilesFilterName)});
    dlg->selectNameFilter(varo);
    dlg->setDefaultSuffix(QString::fromUtf8(kDataFileExtension));
    dlg->setOption(QFileDialog::DontConfirmOverwrite, false);
    if (save) dlg->selectFile(QString::fromUtf8(kSaveDataInitialName));
    return dlg;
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

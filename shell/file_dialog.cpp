#include "shell/file_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <iterator>

namespace {

// "5 字节", then units of 1024 as Chinese file managers write them ("KB", "MB", ...): the
// locale's own "kB" is the decimal kilo and reads foreign beside the rest.
QString SizeText(const QLocale& locale, qint64 bytes)
{
    if (bytes < 1024) return locale.formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat);
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double v = double(bytes);
    int unit = -1;
    while (v >= 1024 && unit + 1 < int(std::size(kUnits))) {
        v /= 1024;
        ++unit;
    }
    return locale.toString(v, 'f', 2) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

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
            return SizeText(locale, files->size(file));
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
// their texts need once a folder's entries are there, and again when they change (another
// folder, another filter). The view measures only the rows it has laid out, so the fit
// waits for the event loop, once for a burst of changes.
void FitColumnsToContents(QFileDialog& dlg)
{
    auto* view = dlg.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dlg.findChild<QFileSystemModel*>();
    if (!view || !files) return;
    auto* later = new QTimer(view);
    later->setSingleShot(true);
    later->setInterval(0);
    QObject::connect(later, &QTimer::timeout, view, [view] {
        for (int c = LocalFileCells::kSize; c <= LocalFileCells::kDate; ++c) view->resizeColumnToContents(c);
    });
    auto fit = [later] { later->start(); };
    QObject::connect(files, &QFileSystemModel::directoryLoaded, later, fit);
    QObject::connect(files, &QFileSystemModel::dataChanged, later, fit);
    QObject::connect(files, &QFileSystemModel::rowsInserted, later, fit);
    QObject::connect(files, &QFileSystemModel::layoutChanged, later, fit);
}

// The side panel opens at Qt's width (or the one a dialog left in Qt's settings), which cuts
// a longer folder name: when shown it is widened to its widest entry, at the file list's cost.
class SidePanelFit : public QObject {
public:
    explicit SidePanelFit(QFileDialog& dlg) : QObject(&dlg), dlg_(dlg) { dlg.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Qt lays the splitter out (and puts back its saved state) after the show event.
        if (watched == &dlg_ && e->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { Fit(); });
        return false;
    }

private:
    void Fit()
    {
        auto* side = dlg_.findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = dlg_.findChild<QSplitter*>(QStringLiteral("splitter"));
        if (!side || !splitter || splitter->count() < 2 || !side->model()) return;
        int need = 0;
        for (int r = 0; r < side->model()->rowCount(); ++r)
            need = std::max(need, side->sizeHintForIndex(side->model()->index(r, 0)).width());
        if (need == 0) return;
        need += 2 * side->frameWidth() + side->spacing() * 2 + 4;
        if (side->verticalScrollBar()->isVisible()) need += side->verticalScrollBar()->width();
        QList<int> sizes = splitter->sizes();
        const int total = sizes[0] + sizes[1];
        if (sizes[0] >= need || total <= 0) return;
        // The file list keeps at least half of the room.
        sizes[0] = std::min(need, total / 2);
        sizes[1] = total - sizes[0];
        splitter->setSizes(sizes);
    }

    QFileDialog& dlg_;
};

}  // namespace

std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogSetup& setup, QWidget* owner)
{
    auto dlg = std::make_unique<QFileDialog>(owner);
    // Qt's own dialog everywhere: the default extension and the question before replacing a
    // file then apply to the name as it will be written.
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setProxyModel(new LocalFileCells(dlg.get()));
    FitColumnsToContents(*dlg);
    new SidePanelFit(*dlg);
    dlg->setAcceptMode(setup.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg->setFileMode(setup.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg->setNameFilters(setup.nameFilters);
    // The dialog filters by its own list of filter strings; the box only shows the texts.
    if (auto* box = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (const auto& [entry, text] : setup.shownFilters)
            if (entry >= 0 && entry < box->count()) box->setItemText(entry, text);
    dlg->setDefaultSuffix(setup.defaultSuffix);
    dlg->setOption(QFileDialog::DontConfirmOverwrite, false);
    if (setup.save && !setup.initialName.isEmpty()) dlg->selectFile(setup.initialName);
    return dlg;
}

std::unique_ptr<QFileDialog> MakeDocumentDialog(bool save, QWidget* owner)
{
    FileDialogSetup setup;
    setup.save = save;
    setup.nameFilters = {QString::fromUtf8(kDocumentFilter)};
    setup.defaultSuffix = QString::fromUtf8(kDocumentSuffix);
    if (save) setup.initialName = QString::fromUtf8(kDocumentInitialName);
    return MakeFileDialog(setup, owner);
}

QString AskDocumentPath(bool save, QWidget* owner)
{
    auto dlg = MakeDocumentDialog(save, owner);
    if (dlg->exec() != QDialog::Accepted) return {};
    const QStringList files = dlg->selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

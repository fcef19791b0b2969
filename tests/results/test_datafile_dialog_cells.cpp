// The file dialogs in Chinese: the data files' and the ".varo" documents' dialogs format
// sizes, dates and folders for the widgets' locale (the program's Chinese one), in columns
// and a side panel wide enough for them, show their filters as written and ask before a
// file is replaced however its name was typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

#include "modal_driver.h"
#include "results/ui/datafile_ui.h"
#include "shell/file_dialog.h"
#include "shell/startup_env.h"

namespace {

QString Cell(const QAbstractItemModel& m, const QModelIndex& parent, int row, int column)
{
    return m.index(row, column, parent).data().toString();
}

// Sets the widgets' Chinese locale for a test and puts the one before back.
class DataFileDialogCells : public ::testing::Test {
protected:
    void SetUp() override { SetChineseWidgetLocale(); }
    void TearDown() override { QLocale::setDefault(before_); }

private:
    QLocale before_;
};

struct DialogKind {
    const char* what;
    std::function<std::unique_ptr<QFileDialog>()> make;
    const char* extension;  // of the files the dialog lists
};

const DialogKind kDialogs[] = {
    {"data file, open", [] { return MakeDataFileDialog(false, nullptr); }, ".vr"},
    {"data file, save", [] { return MakeDataFileDialog(true, nullptr); }, ".vr"},
    {"document, open", [] { return MakeDocumentDialog(false, nullptr); }, ".varo"},
    {"document, save", [] { return MakeDocumentDialog(true, nullptr); }, ".varo"},
};

// The names the detail view lists in the dialog's folder, with their rows, once `ready` holds
// for them: the folder is read on a thread of Qt's, so this waits (bounded) for its entries.
std::map<QString, int> ListedRows(QTreeView& view, const std::function<bool(const std::map<QString, int>&)>& ready)
{
    const QAbstractItemModel& model = *view.model();
    QElapsedTimer waited;  // only a bound for the listing thread, nothing is timed
    waited.start();
    std::map<QString, int> rows;
    while (waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        rows.clear();
        const QModelIndex root = view.rootIndex();
        for (int r = 0; r < model.rowCount(root); ++r) rows[Cell(model, root, r, 0)] = r;
        if (ready(rows)) break;
    }
    return rows;
}

TEST_F(DataFileDialogCells, SizesDatesAndFoldersInChineseWithRoomForThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime when(QDate(2026, 12, 15), QTime(9, 5));
    struct File {
        const char* name;
        qint64 size;
        const char* sizeText;
    } files[] = {{"空白", 5, "5 字节"}, {"镉标准", 2000, "1.95 KB"}, {"全部记录", 3000000, "2.86 MB"}};
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("旧数据")));

    for (const DialogKind& kind : kDialogs) {
        SCOPED_TRACE(kind.what);
        const QString ext = QString::fromUtf8(kind.extension);
        for (const File& f : files) {
            QFile out(dir.filePath(QString::fromUtf8(f.name) + ext));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_TRUE(out.resize(f.size));
            ASSERT_TRUE(out.setFileTime(when, QFileDevice::FileModificationTime));
        }
        auto d = kind.make();
        d->setDirectory(dir.path());
        d->setViewMode(QFileDialog::Detail);
        d->resize(800, 500);
        d->show();
        auto* view = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        const QAbstractItemModel& model = *view->model();
        const QString biggest = QStringLiteral("全部记录") + ext;
        std::map<QString, int> rows = ListedRows(*view, [&](const std::map<QString, int>& r) {
            return r.size() == 4 && r.count(biggest) && !Cell(model, view->rootIndex(), r.at(biggest), 1).isEmpty();
        });
        ASSERT_EQ(rows.size(), 4u);

        EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("大小"));
        const QString date = QStringLiteral("2026/12/15 09:05");
        for (const File& f : files) {
            const int r = rows[QString::fromUtf8(f.name) + ext];
            EXPECT_EQ(Cell(model, view->rootIndex(), r, 1), QString::fromUtf8(f.sizeText)) << f.name;
            EXPECT_EQ(Cell(model, view->rootIndex(), r, 3), date) << f.name;
            EXPECT_NE(Cell(model, view->rootIndex(), r, 2), QStringLiteral("unknown")) << f.name;
        }
        const int sub = rows[QStringLiteral("旧数据")];
        EXPECT_EQ(Cell(model, view->rootIndex(), sub, 1), QString());
        EXPECT_EQ(Cell(model, view->rootIndex(), sub, 2), QStringLiteral("文件夹"));

        // Each column is as wide as its widest cell and its heading need.
        QApplication::processEvents();
        const QAbstractItemView& cells = *view;  // what the delegate asks of each visible cell
        for (int c = 1; c <= 3; ++c) {
            EXPECT_GE(view->header()->sectionSize(c), cells.sizeHintForColumn(c)) << "column " << c;
            EXPECT_GE(view->header()->sectionSize(c), view->header()->sectionSizeHint(c)) << "column " << c;
        }
        d->hide();
        for (const File& f : files) QFile::remove(dir.filePath(QString::fromUtf8(f.name) + ext));
    }
}

// The side panel shows each folder's name whole, a long one too, however narrow it opens.
TEST_F(DataFileDialogCells, SidePanelShowsEveryNameWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString longName = QStringLiteral("二零二六年镉铅标准曲线数据");
    ASSERT_TRUE(QDir(dir.path()).mkpath(longName));
    for (const DialogKind& kind : kDialogs) {
        SCOPED_TRACE(kind.what);
        auto d = kind.make();
        // Qt keeps the panel's entries in its settings: they are put back as they were.
        const QList<QUrl> before = d->sidebarUrls();
        d->setSidebarUrls({QUrl::fromLocalFile(QDir::homePath()), QUrl::fromLocalFile(dir.filePath(longName))});
        d->setDirectory(dir.path());
        // The narrow panel that Qt opens with (and keeps in its settings) where nothing
        // was widened before.
        auto* splitter = d->findChild<QSplitter*>(QStringLiteral("splitter"));
        ASSERT_NE(splitter, nullptr);
        splitter->setSizes({70, 500});
        d->show();
        QApplication::processEvents();
        QApplication::processEvents();
        auto* side = d->findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_NE(side, nullptr);
        ASSERT_EQ(side->model()->rowCount(), 2);
        for (int r = 0; r < side->model()->rowCount(); ++r) {
            const QModelIndex i = side->model()->index(r, 0);
            EXPECT_LE(side->visualRect(i).left() + side->sizeHintForIndex(i).width(), side->viewport()->width())
                << i.data().toString().toStdString();
        }
        d->hide();
        d->setSidebarUrls(before);
    }
}

TEST_F(DataFileDialogCells, SizeUnitsOfTheSizeColumn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        qint64 size;
        const char* text;
    } sizes[] = {{0, "0 字节"},         {1023, "1,023 字节"},     {1024, "1.00 KB"},
                 {1536, "1.50 KB"},     {1048575, "1,024.00 KB"}, {1048576, "1.00 MB"},
                 {5368709120, "5.00 GB"}};
    for (const auto& s : sizes) {
        QFile out(dir.filePath(QString::number(s.size) + QStringLiteral(".vr")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.resize(s.size));  // sparse: no room is taken
    }
    auto d = MakeDataFileDialog(false, nullptr);
    d->setDirectory(dir.path());
    d->setViewMode(QFileDialog::Detail);
    d->show();
    auto* view = d->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    const std::map<QString, int> rows =
        ListedRows(*view, [&](const std::map<QString, int>& r) { return r.size() == std::size(sizes); });
    for (const auto& s : sizes) {
        const QString name = QString::number(s.size) + QStringLiteral(".vr");
        ASSERT_TRUE(rows.count(name)) << s.size;
        EXPECT_EQ(Cell(*view->model(), view->rootIndex(), rows.at(name), 1), QString::fromUtf8(s.text)) << s.size;
    }
    d->hide();
}

// The second entry shows "All Files(*.*)" as written and lists every file, those without a
// dot too; the first lists the data files only.
TEST_F(DataFileDialogCells, FilterTextsAsWrittenAndWhatEachLists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* names[] = {"结果.vr", "结果", "notes.txt", "tmp-bk.vr"};
    for (const char* n : names) {
        QFile out(dir.filePath(QString::fromUtf8(n)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        auto d = MakeDataFileDialog(save, nullptr);
        auto* box = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->count(), 2);
        EXPECT_EQ(box->itemText(0), QStringLiteral("Varo Files(*.vr)"));
        EXPECT_EQ(box->itemText(1), QStringLiteral("All Files(*.*)"));
        EXPECT_EQ(box->currentIndex(), 0);
        d->setDirectory(dir.path());
        d->setViewMode(QFileDialog::Detail);
        d->show();
        auto* view = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        auto listed = [&](size_t n) {
            std::map<QString, int> rows =
                ListedRows(*view, [n](const std::map<QString, int>& r) { return r.size() == n; });
            QStringList out;
            for (const auto& [name, row] : rows) out << name;
            out.sort();
            return out;
        };
        EXPECT_EQ(listed(2), (QStringList{"tmp-bk.vr", "结果.vr"}));
        // As the operator picks it from the box.
        box->setCurrentIndex(1);
        emit box->activated(1);
        emit box->textActivated(box->itemText(1));
        EXPECT_EQ(box->currentText(), QStringLiteral("All Files(*.*)"));
        EXPECT_EQ(listed(4), (QStringList{"notes.txt", "tmp-bk.vr", "结果", "结果.vr"}));
        // The entries now shown have their room too (a text file's type is longer).
        QApplication::processEvents();
        for (int c = 1; c <= 3; ++c)
            EXPECT_GE(view->header()->sectionSize(c), static_cast<const QAbstractItemView&>(*view).sizeHintForColumn(c))
                << "column " << c;
        if (save) {
            // The typed name keeps its extension when the entry changes.
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), QStringLiteral("数据结果"));
        }
        d->hide();
    }
}

// A name typed without its extension that exists with it is asked about like the full name:
// "否" keeps the dialog open, "是" replaces the file.
TEST_F(DataFileDialogCells, ReplaceQuestionForTheNameWithAndWithoutItsExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QFileDialog>()> make;
        const char* existing;
        const char* typed;
    };
    const Case cases[] = {
        {"document, short name", [] { return MakeDocumentDialog(true, nullptr); }, "测试.varo", "测试"},
        {"document, full name", [] { return MakeDocumentDialog(true, nullptr); }, "测试.varo", "测试.varo"},
        {"data file, short name", [] { return MakeDataFileDialog(true, nullptr); }, "结果.vr", "结果"},
        {"data file, full name", [] { return MakeDataFileDialog(true, nullptr); }, "结果.vr", "结果.vr"},
    };
    for (const Case& c : cases) {
        for (bool replace : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (replace ? ", 是" : ", 否"));
            const QString existing = dir.filePath(QString::fromUtf8(c.existing));
            {
                QFile out(existing);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            }
            auto d = c.make();
            d->setDirectory(dir.path());
            QString question;
            ModalDriver driver, answer;
            driver.WhenShown<QFileDialog>([&](QFileDialog& shown) {
                answer.WhenShown<QMessageBox>([&](QMessageBox& box) {
                    question = box.text();
                    box.button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                    // Still open after "否": the test closes it.
                    if (!replace) QTimer::singleShot(0, &shown, &QDialog::reject);
                });
                auto* edit = shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(edit, nullptr);
                edit->setText(QString::fromUtf8(c.typed));
                static_cast<QDialog&>(shown).accept();  // as "保存" does
            });
            const int result = d->exec();
            EXPECT_TRUE(question.contains(QString::fromUtf8(c.existing))) << question.toStdString();
            EXPECT_EQ(result, replace ? QDialog::Accepted : QDialog::Rejected);
            if (replace) {
                EXPECT_EQ(d->selectedFiles(), QStringList{existing});
            }
        }
    }
}

}  // namespace

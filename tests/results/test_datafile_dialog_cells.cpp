// The data-file dialog in Chinese: sizes, dates and folders formatted for the widgets'
// locale (the program's Chinese one), in columns wide enough for them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QTemporaryDir>
#include <QTreeView>

#include <map>

#include "results/ui/datafile_ui.h"
#include "shell/startup_env.h"

namespace {

QString Cell(const QAbstractItemModel& m, const QModelIndex& parent, int row, int column)
{
    return m.index(row, column, parent).data().toString();
}

TEST(DataFileDialogCells, SizesDatesAndFoldersInChineseWithRoomForThem)
{
    const QLocale before;
    SetChineseWidgetLocale();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime when(QDate(2026, 12, 15), QTime(9, 5));
    struct File {
        const char* name;
        qint64 size;
        const char* sizeText;
    } files[] = {{"空白.vr", 5, "5 字节"}, {"镉标准.vr", 2000, "1.95 kB"}, {"全部记录.vr", 3000000, "2.86 MB"}};
    for (const File& f : files) {
        QFile out(dir.filePath(QString::fromUtf8(f.name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.resize(f.size));
        ASSERT_TRUE(out.setFileTime(when, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("旧数据")));

    auto d = MakeDataFileDialog(false, nullptr);
    d->setDirectory(dir.path());
    d->setViewMode(QFileDialog::Detail);
    d->resize(800, 500);
    d->show();
    auto* view = d->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    const QAbstractItemModel& model = *view->model();
    // The folder is read on a thread of Qt's: wait (bounded) until all four entries are in
    // with their sizes.
    QElapsedTimer waited;
    waited.start();
    std::map<QString, int> rows;
    while (waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        rows.clear();
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < model.rowCount(root); ++r) rows[Cell(model, root, r, 0)] = r;
        if (rows.size() == 4 && !Cell(model, root, rows[QStringLiteral("全部记录.vr")], 1).isEmpty()) break;
    }
    ASSERT_EQ(rows.size(), 4u);
    const QModelIndex root = view->rootIndex();

    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("大小"));
    const QString date = QStringLiteral("2026/12/15 09:05");
    for (const File& f : files) {
        const int r = rows[QString::fromUtf8(f.name)];
        EXPECT_EQ(Cell(model, root, r, 1), QString::fromUtf8(f.sizeText)) << f.name;
        EXPECT_EQ(Cell(model, root, r, 3), date) << f.name;
        EXPECT_NE(Cell(model, root, r, 2), QStringLiteral("unknown")) << f.name;
    }
    const int sub = rows[QStringLiteral("旧数据")];
    EXPECT_EQ(Cell(model, root, sub, 1), QString());
    EXPECT_EQ(Cell(model, root, sub, 2), QStringLiteral("文件夹"));

    // Each column is as wide as its widest cell and its heading need.
    QApplication::processEvents();
    const QAbstractItemView& cells = *view;  // what the delegate asks of each visible cell
    for (int c = 1; c <= 3; ++c) {
        EXPECT_GE(view->header()->sectionSize(c), cells.sizeHintForColumn(c)) << "column " << c;
        EXPECT_GE(view->header()->sectionSize(c), view->header()->sectionSizeHint(c)) << "column " << c;
    }
    d->hide();
    QLocale::setDefault(before);
}

}  // namespace

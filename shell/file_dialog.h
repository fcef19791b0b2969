#pragma once
// Qt's own file dialog as Varo shows it everywhere: sizes, dates and folders in Chinese,
// columns and side panel as wide as their texts, and the question before a file is replaced
// also when the name was typed without its extension.
#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <memory>

class QFileDialog;
class QWidget;

struct FileDialogSetup {
    bool save = false;
    // Qt's filter strings, the first one selected; the patterns in brackets are what each
    // entry lets through.
    QStringList nameFilters;
    // Texts that an entry shows in place of its filter string (entry index, text), for an
    // entry whose own text names patterns Qt would read otherwise.
    QList<QPair<int, QString>> shownFilters;
    QString defaultSuffix;  // appended to a typed name without one
    QString initialName;    // the save dialog's name at opening
};

std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogSetup& setup, QWidget* owner);

// The dialogs of the ".varo" documents (Ctrl+O, Ctrl+S).
inline constexpr const char* kDocumentFilter = "Varo 文件 (*.varo)";
inline constexpr const char* kDocumentSuffix = "varo";
inline constexpr const char* kDocumentInitialName = "无标题.varo";
std::unique_ptr<QFileDialog> MakeDocumentDialog(bool save, QWidget* owner);
// Runs that dialog modally; the chosen path, empty when cancelled.
QString AskDocumentPath(bool save, QWidget* owner);

#pragma once
// The ".varo" document of the framework's Ctrl+N, Ctrl+O and Ctrl+S: it holds no data, only
// the name of its file, which the main window's title shows after the application's.
#include <QString>

class QWidget;

class CVaroDoc {
public:
    // The window whose title names the document (may be none).
    explicit CVaroDoc(QWidget* frame = nullptr);

    // Ctrl+N: a document without a file ("无标题").
    void OnNewDocument();
    // Ctrl+O, once a file was chosen: the document is that file's.
    void OnOpenDocument(const QString& path);
    // Ctrl+S: writes the document to its file, asking for a name only while it has none. A
    // file of that name with something in it was not written by this document: it is left
    // alone and a name is asked for. A write that fails is said as a failed "保存数据" is
    // (the file and why), and then a name is asked for; the name and the title stay as they
    // were. False when nothing was saved.
    bool OnSaveDocument();

    QString PathName() const { return m_strPathName; }
    // The file's name, "无标题" without one.
    QString Title() const;

private:
    // True when the document's file holds it now: an empty file, or one written anew where
    // none was. A file with something in it is left alone; a failed write has been said.
    bool WriteToOwnFile() const;
    // Writes the empty document to path, replacing what is there; says a failure.
    static bool WriteEmpty(const QString& path);
    void ShowTitle();
    QWidget* m_pFrame;
    QString m_strPathName;
};

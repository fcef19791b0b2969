/*
 * Keeps only the document's file name, shows it in the frame's title and saves by writing an empty
 * file through AtomicFile. OnSaveDocument tries the current name first; an existing empty file
 * there counts as already saved. An existing folder, a file with content or a failed write falls
 * through to the save dialog. The name and title change only after the chosen path was written.
 */
#include "shell/document.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <string>

#include "model/datafiles.h"
#include "platform/atomic_file.h"
#include "platform/prompts.h"
#include "shell/file_dialog.h"
#include "shell/mainframe.h"

CVaroDoc::CVaroDoc(QWidget* frame) : m_pFrame(frame) { ShowTitle(); }

QString CVaroDoc::Title() const
{
    return m_strPathName.isEmpty() ? QStringLiteral("无标题") : QFileInfo(m_strPathName).fileName();
}

void CVaroDoc::ShowTitle()
{
    if (m_pFrame) m_pFrame->setWindowTitle(MainWindowTitle(Title()));
}

void CVaroDoc::OnNewDocument()
{
    m_strPathName.clear();
    ShowTitle();
}

void CVaroDoc::OnOpenDocument(const QString& path)
{
    if (path.isEmpty()) return;
    m_strPathName = QFileInfo(path).absoluteFilePath();
    ShowTitle();
}

bool CVaroDoc::WriteEmpty(const QString& path)
{
    const std::string file = QFile::encodeName(path).toStdString();
    // Checked before AtomicFile touches the path, and passed on to the failure message.
    const bool earlierFile = QFileInfo(path).isFile();
    AtomicFile out(file);
    if (out.Open() && out.Commit()) return true;
    // Said in the words of a failed "保存数据": the operator must not take it for saved.
    Prompts().ShowMessage(SaveFailureMessage(path.toStdString(), out.reason(), earlierFile));
    return false;
}

bool CVaroDoc::WriteToOwnFile() const
{
    const QFileInfo info(m_strPathName);
    // An existing path is never rewritten here: only an empty regular file counts as this
    // document's, anything else makes the save ask for a name.
    if (info.exists()) return info.isFile() && info.size() == 0;
    return WriteEmpty(m_strPathName);
}

bool CVaroDoc::OnSaveDocument()
{
    if (!m_strPathName.isEmpty() && WriteToOwnFile()) return true;
    // The save dialog asks before it replaces a file.
    const QString path = AskDocumentPath(true, m_pFrame);
    if (path.isEmpty() || !WriteEmpty(path)) return false;
    m_strPathName = QFileInfo(path).absoluteFilePath();
    ShowTitle();
    return true;
}

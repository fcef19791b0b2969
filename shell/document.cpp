#include "shell/document.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QWidget>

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
    const QFileInfo info(path);
    if (info.exists()) return info.isFile() && info.size() == 0;
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.commit();
}

bool CVaroDoc::OnSaveDocument()
{
    if (!m_strPathName.isEmpty() && WriteEmpty(m_strPathName)) return true;
    // The save dialog asks before it replaces a file.
    const QString path = AskDocumentPath(true, m_pFrame);
    if (path.isEmpty()) return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !out.commit()) return false;
    m_strPathName = QFileInfo(path).absoluteFilePath();
    ShowTitle();
    return true;
}

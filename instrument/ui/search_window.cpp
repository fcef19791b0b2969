/*
 * Runs the start-up instrument search inside a frameless modal window that shows kSearchText in
 * 24-pixel type. The search's onFinished callback rejects the dialog, which ends exec in
 * RunInstrumentSearch, which then reads g_Port.
 */
#include "instrument/ui/search_window.h"

#include <QVBoxLayout>

#include "model/program_state.h"

CSearchWindow::CSearchWindow(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    m_text = new QLabel(QString::fromUtf8(kSearchText), this);
    m_text->setAlignment(Qt::AlignCenter);
    QFont f = m_text->font();
    f.setPixelSize(24);
    m_text->setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    resize(300, 100);
    m_search.onFinished = [this] { reject(); };
}

void CSearchWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The search starts only on the first show, so showing the window again after a hide does not
    // start a second probe.
    if (!m_started) {
        m_started = true;
        m_search.OnInitDialog();
    }
}

int RunInstrumentSearch()
{
    CSearchWindow w;
    w.exec();
    return g_Port;
}

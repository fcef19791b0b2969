#pragma once
// The start-up search window: no caption, "正在查找仪器" over the whole face, modal while the
// search probes the ports; it closes itself (Cancel) when the search ends.
#include <QDialog>
#include <QLabel>

#include "instrument/search.h"

class CSearchWindow : public QDialog {
public:
    explicit CSearchWindow(QWidget* parent = nullptr);
    CSearchDialog& Search() { return m_search; }
    QLabel* TextLabel() const { return m_text; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    CSearchDialog m_search;
    QLabel* m_text = nullptr;
    bool m_started = false;
};

// Shows the search window modally until the search ends; returns g_Port.
int RunInstrumentSearch();

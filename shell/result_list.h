#pragma once
// Report-style list used for every table of results: columns declared by one text
// ("ID,20;名称,80;"), rows appended in one call, a text and background colour per cell,
// and black grid lines. Lists are never sorted.
#include <QTableWidget>
#include <string>
#include <vector>

#include "platform/canvas.h"

struct ColumnSpecItem {
    std::string title;
    int width = 0;
    bool operator==(const ColumnSpecItem&) const = default;
};
// Title up to the comma, width read like atoi up to the semicolon; the last pair may lack its
// semicolon; trailing text without a comma is ignored.
std::vector<ColumnSpecItem> ParseColumnSpec(const std::string& spec);

class CResultListCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CResultListCtrl(QWidget* parent = nullptr);

    int SetColumns(const std::string& spec);
    // One text per column (missing texts are empty); returns the new row's index.
    int AddRow(const std::vector<std::string>& texts);
    void SetCellColors(int row, int column, COLORREF text, COLORREF back);
    bool SetCellText(int row, int column, const std::string& text);
    std::string CellText(int row, int column) const;
    void DeleteAllRows();
    bool GetCellRect(int row, int column, QRect& rect) const;
    void RedrawCell(int row, int column);
    // Colours of a cell as stored; false outside the list.
    bool CellColors(int row, int column, COLORREF& text, COLORREF& back) const;
    // The size the list asks of its layout (at least the table's own); with less room it
    // keeps its small minimum and scrolls.
    void SetPreferredSize(const QSize& size);
    // The width that shows every column without scrolling sideways.
    int AllColumnsWidth() const;
    QSize sizeHint() const override;

    int m_nColumns = 0;
    COLORREF m_crText;
    COLORREF m_crBack;
    COLORREF m_crHighBack;
    COLORREF m_crHighText;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    bool ValidCell(int row, int column) const;
    QSize m_Preferred;
};

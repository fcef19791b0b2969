#pragma once
// Workbook export: a text of lines and blank-separated fields becomes a table of strings
// (CDelimitedText), and CExcelExport writes such a table, or the regression tables below,
// into an .xlsx workbook in the folder "导出" of the program directory, then hands the
// file to the desktop's default application for it (platform/workbook.h, Opener()).
//
// Cells: a numeric text ("1.25000", "-512.30") is written as a number, every other text as a
// string, also one beginning with "=": only the formulas the writers place themselves are
// formulas (the regression writers' LINEST cells, and the sample table's entries for columns
// C and G when they begin with "="). Each formula carries its value, so viewers that do not
// recalculate show the right numbers: the LINEST cells as the sheet computes them from the
// standards' cells, the sample formulas by evaluating them (cell references, numbers,
// + - * / and parentheses) against the sheet; a value that cannot be computed is left empty.
// More than 20 standards would run into D20 and B22..: then the element name, the formula
// block and the samples move down by (standards - 20) rows, and the sample formulas built as
// "=B22*B26+B23", "=B22*B26*B26+B23*B26+B24", "=A5*B26/B5" and "=C26*D26*E26/F26" follow them.
#include <string>
#include <vector>

class CDelimitedText {
public:
    virtual ~CDelimitedText() = default;
    // Stores the text to split; returns the previous one.
    std::string SetText(const std::string& text);
    // Counts lines and the largest number of fields of a line; with cells it also stores
    // field j of line i in cells[i][j]. 1 when there is a line and a field, else 0 (rows and
    // cols untouched).
    int Split(int& rows, int& cols, std::string** cells) const;

    std::string m_strText;
};

class CExcelExport {
public:
    CExcelExport() = default;
    ~CExcelExport();
    CExcelExport(const CExcelExport&) = delete;
    CExcelExport& operator=(const CExcelExport&) = delete;

    // The layout's name: g_AppDir + "/比较法默认.xlt", "/加入法默认.xlt", "/模版1.xlt",
    // "/模版2.xlt" or "/模版3.xlt" (only the file name picks the built-in layout).
    std::string SetTemplate(const std::string& path);
    void AllocCells(int rows, int cols);
    void FreeCells();
    std::string** Cells() { return m_ppCells; }

    // Each writes its workbook to a new file g_AppDir + "/导出/<layout>-<date>-<time>.xlsx"
    // (never over an existing file) and opens it; 1 when done, 0 when the file could not be
    // written or no application opened it (LastExportError() tells why).
    int ExportTableToExcel();   // comparison method
    int ExportAdditionSheet();  // standard addition
    int ExportLinearFit();      // from g_RegressionTables, templates 1 and 3
    int ExportQuadraticFit();   // from g_RegressionTables, template 2

    std::string m_strTemplate;
    std::string** m_ppCells = nullptr;
    int m_nRows = 0;
    int m_nCols = 0;
};

// The tables that the regression dialog fills for the regression writers (a plain object
// rather than a part of the main frame, so that the writers need no widget).
struct RegressionTables {
    std::vector<std::string> m_strStdTable;     // 3 titles, then 3 entries per standard
    int m_nStdRows = 0;
    std::vector<std::string> m_strSampleTable;  // 10 entries per sample, the first 7 used
    int m_nSampleRows = 0;
    std::string m_strElementName;
};
extern RegressionTables g_RegressionTables;

// Why the last writer returned 0 (the path or the reason), for the second line of the box.
const std::string& LastExportError();
// The path of the last workbook written, shown to the operator after an export.
const std::string& LastExportPath();

inline constexpr const char* kExcelMissingText = "请确保Excel正常安装";
// The information when a workbook was written but no application took it.
std::string ExportNotOpenedText(const std::string& path);
// What the operator sees after a writer returned result: nothing when the desktop opened
// the workbook; an information with its path when it was written but not opened; else
// "请确保Excel正常安装" with the reason on a second line (both through Prompts()).
void ReportExport(int result);

/*
 * Keeps one sheet's cells and column widths in memory and writes them out as an .xlsx file through
 * libxlsxwriter, and holds the global file opener used to open a written file. The Set calls fill
 * a map keyed by (row, column), where a later call for the same cell replaces the earlier one.
 * Save wraps Write in an AtomicFile, and Write emits the column widths first and then the cells in
 * map order.
 */
#include "platform/workbook.h"

#include <xlsxwriter.h>

#include "platform/atomic_file.h"

namespace {
// Used whenever no opener is installed, so Opener() always returns a usable object.
RecordingOpener g_headlessOpener;
FileOpener* g_opener = nullptr;

// Widths are written only for columns 1..16384; any other column is skipped.
constexpr int kLastColumn = 16384;  // XFD, the sheet's last column
}  // namespace

FileOpener& Opener() { return g_opener ? *g_opener : g_headlessOpener; }
void SetOpener(FileOpener* opener) { g_opener = opener; }

void SheetWorkbook::SetString(int row, int col, std::string text)
{
    Cell& c = cells_[{row, col}];
    // Resetting the whole cell drops the kind, text and cached value of whatever was stored there
    // before.
    c = Cell{};
    c.text = std::move(text);
}

void SheetWorkbook::SetNumber(int row, int col, double value)
{
    Cell& c = cells_[{row, col}];
    c = Cell{};
    c.kind = Cell::Number;
    c.number = value;
}

void SheetWorkbook::SetFormula(int row, int col, std::string formula, std::optional<double> cached)
{
    Cell& c = cells_[{row, col}];
    c = Cell{};
    c.kind = Cell::Formula;
    c.text = std::move(formula);
    // Without a cached value, number is still set to 0 but is never written, because cached stays
    // false.
    c.cached = cached.has_value();
    c.number = cached.value_or(0.0);
}

bool SheetWorkbook::Save(const std::string& path, std::string& error) const
{
    AtomicFile file(path);
    if (!file.Open()) {
        error = file.reason();
        return false;
    }
    // Commit is reached only after Write succeeded; on a failed Write, error already holds the
    // reason.
    if (!Write(file.fd(), error)) return false;
    if (!file.Commit()) {
        error = file.reason();
        return false;
    }
    return true;
}

bool SheetWorkbook::Write(int fd, std::string& error) const
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.use_zip64 = LXW_FALSE;
    // The library opens its file by name: the open file's own, so that nothing put under the
    // file's name meanwhile is written through.
    const std::string name = OpenFileName(fd);
    lxw_workbook* wb = workbook_new_opt(name.c_str(), &options);
    if (!wb) {
        error = "无法创建工作簿";
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet_.c_str());
    lxw_error err = ws ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;

    // Column ranges must not overlap in the file: single widths cut the default range.
    int next = 1;
    for (const auto& [col, width] : widths_) {
        if (col < 1 || col > kLastColumn) continue;
        if (defaultWidth_ && col > next && err == LXW_NO_ERROR)
            err = worksheet_set_column(ws, lxw_col_t(next - 1), lxw_col_t(col - 2), *defaultWidth_, nullptr);
        if (err == LXW_NO_ERROR) err = worksheet_set_column(ws, lxw_col_t(col - 1), lxw_col_t(col - 1), width, nullptr);
        next = col + 1;
    }
    if (defaultWidth_ && next <= kLastColumn && err == LXW_NO_ERROR)
        err = worksheet_set_column(ws, lxw_col_t(next - 1), lxw_col_t(kLastColumn - 1), *defaultWidth_, nullptr);

    // The map orders cells by row, then column; writing stops at the first error.
    for (const auto& [at, c] : cells_) {
        if (err != LXW_NO_ERROR) break;
        // The sheet counts from 1 and the library from 0.
        const auto row = lxw_row_t(at.first - 1);
        const auto col = lxw_col_t(at.second - 1);
        switch (c.kind) {
        case Cell::String: err = worksheet_write_string(ws, row, col, c.text.c_str(), nullptr); break;
        case Cell::Number: err = worksheet_write_number(ws, row, col, c.number, nullptr); break;
        case Cell::Formula:
            err = c.cached ? worksheet_write_formula_num(ws, row, col, c.text.c_str(), nullptr, c.number)
                           : worksheet_write_formula_str(ws, row, col, c.text.c_str(), nullptr, "");
            break;
        }
    }
    if (err != LXW_NO_ERROR) {
        error = lxw_strerror(err);
        // Close is still called on failure so the workbook's memory is freed.
        workbook_close(wb);  // frees it; the half file is the caller's to discard
        return false;
    }
    err = workbook_close(wb);
    if (err != LXW_NO_ERROR) {
        error = lxw_strerror(err);
        return false;
    }
    return true;
}

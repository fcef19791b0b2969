#pragma once
// A workbook of one sheet, written as an .xlsx file with libxlsxwriter, and the seam that
// hands a written file to the desktop's application for it. Rows and columns count from 1,
// as the sheet shows them.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SheetWorkbook {
public:
    explicit SheetWorkbook(std::string sheetName) : sheet_(std::move(sheetName)) {}

    void SetString(int row, int col, std::string text);
    void SetNumber(int row, int col, double value);
    // A formula ("=..."); the cached value is what a viewer that does not recalculate shows.
    // Without one the cell's cached result is left empty, which makes such viewers
    // recalculate it.
    void SetFormula(int row, int col, std::string formula, std::optional<double> cached);
    // Width of every column (in characters), and of single columns over it.
    void SetDefaultWidth(double width) { defaultWidth_ = width; }
    void SetColumnWidth(int col, double width) { widths_[col] = width; }

    // Writes the file at path, replacing it as a whole (platform/atomic_file.h: a link is
    // followed only as the kernel's protected-links rule would); false with the reason.
    bool Save(const std::string& path, std::string& error) const;
    // Writes the workbook into the file open as fd (emptied first), never by its name.
    bool Write(int fd, std::string& error) const;

    struct Cell {
        enum Kind { String, Number, Formula } kind = String;
        std::string text;  // the string, or the formula
        double number = 0; // the number, or the formula's cached value
        bool cached = false;
    };
    const std::map<std::pair<int, int>, Cell>& cells() const { return cells_; }

private:
    std::string sheet_;
    std::map<std::pair<int, int>, Cell> cells_;
    std::optional<double> defaultWidth_;
    std::map<int, double> widths_;
};

// Opens a written file with the desktop's default application for it.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // False when no application took the file.
    virtual bool Open(const std::string& path) = 0;
};

// Headless stand-in: records every path and answers as told (default: opened).
class RecordingOpener : public FileOpener {
public:
    bool Open(const std::string& path) override {
        opened.push_back(path);
        return answer;
    }
    std::vector<std::string> opened;
    bool answer = true;
};

FileOpener& Opener();
void SetOpener(FileOpener* opener);  // null restores the headless default

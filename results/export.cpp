/*
 * Turns result tables into .xlsx workbooks, saves them in an export folder under g_AppDir (or the
 * current folder) and hands each file to the desktop to open. CDelimitedText splits
 * whitespace-separated text into rows of fields. CExcelExport holds such fields in a rows ×
 * columns array and chooses its layout from the template's file name: compare or addition titles,
 * or the regression layout built from g_RegressionTables. Every cell text that reads as a number
 * is stored as a number, and regression formulas are stored with cached values from a small
 * formula evaluator and a least-squares fit. SaveAndOpen keeps the last error and path, so
 * ReportExport can tell a failed save from a file that was saved but not opened.
 */
#include "results/export.h"

#include <Eigen/Dense>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "model/processor.h"
#include "platform/atomic_file.h"
#include "platform/prompts.h"
#include "platform/workbook.h"
#include "results/result_rows.h"

// Read by ExportRegression: the header and standards sit in m_strStdTable, three entries per row,
// and the samples sit in m_strSampleTable, ten entries per sample, of which seven are used.
RegressionTables g_RegressionTables;

namespace {

// Both are cleared at the start of every SaveAndOpen. g_lastPath is set once the file has its
// final name, even if opening it fails afterwards.
std::string g_lastError;
std::string g_lastPath;

constexpr const char* kWhite = " \t\r\n\v\f";

std::string Trim(const std::string& s)
{
    // An all-blank text trims to empty.
    const size_t b = s.find_first_not_of(kWhite);
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(kWhite);
    return s.substr(b, e - b + 1);
}

// Fields of one line: runs of characters other than blank and tab.
int SplitFields(const std::string& rawLine, std::string* row)
{
    // Trimming removes a trailing \r and other whitespace that the blank-and-tab split below would
    // keep inside a field.
    const std::string line = Trim(rawLine);
    int count = 0;
    size_t i = 0;
    while (i < line.size()) {
        const size_t c = line.find_first_of(" \t", i);
        if (c == i) {
            ++i;
            continue;
        }
        const std::string field = line.substr(i, c == std::string::npos ? std::string::npos : c - i);
        // row, when given, must have room for every field; with a null row the fields are only
        // counted. A run of separators is skipped one character at a time, so "a  b\tc" gives 3
        // fields.
        if (row) row[count] = field;
        ++count;
        if (c == std::string::npos) break;
        i = c + 1;
    }
    return count;
}

// ---- layouts -------------------------------------------------------------------------------

enum class Layout { Other, Compare, Addition, Linear, Quadratic, LinearCompare };

Layout LayoutOf(const std::string& templatePath)
{
    const size_t slash = templatePath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? templatePath : templatePath.substr(slash + 1);
    if (name == "比较法默认.xlt") return Layout::Compare;
    if (name == "加入法默认.xlt") return Layout::Addition;
    if (name == "模版1.xlt") return Layout::Linear;
    if (name == "模版2.xlt") return Layout::Quadratic;
    if (name == "模版3.xlt") return Layout::LinearCompare;
    return Layout::Other;
}

const char* FilePrefix(Layout l)
{
    switch (l) {
    case Layout::Compare: return "比较法";
    case Layout::Addition: return "加入法";
    case Layout::Linear: return "线性回归";
    case Layout::Quadratic: return "二次回归";
    case Layout::LinearCompare: return "线性比较";
    case Layout::Other: break;
    }
    return "导出";
}

const std::vector<const char*> kCompareTitles = {
    "标准名称", "标准峰高", "单位", "标准浓度", "单位", "样品名称",
    "样品峰高", "单位", "样品浓度", "单位", "出峰电位"};
const std::vector<const char*> kAdditionTitles = {
    "标准名称", "标准峰高(Hs)", "单位", "标准浓度(Cs)", "单位", "加入标体积(Vs)", "单位", "样品名称",
    "样品峰高(Hx)", "单位", "样品浓度(Cx)", "单位", "样品取样体积(Vx)", "单位", "出峰电位"};
const std::vector<const char*> kSampleTitles = {
    "样品名称", "峰峰值", "浓度", "定容体积", "稀释倍数", "取样量", "含量"};

// A text that the sheet would read as a number: sign, digits with at most one point, and an
// optional exponent; nothing else (no blanks, no "inf" or "nan").
bool NumericText(const std::string& s, double& value)
{
    // The shape is checked by hand because from_chars would also take "inf" and "nan". Both ".5"
    // and "5." pass, while "1e" and "-" fail.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const size_t expStart = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        if (j == expStart) return false;
        i = j;
    }
    if (i != s.size()) return false;
    // from_chars does not accept a leading '+', so it is skipped.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto res = std::from_chars(first, s.data() + s.size(), value);
    // A value out of range for double, such as "1e999", sets an error code and fails.
    return res.ec == std::errc() && res.ptr == s.data() + s.size() && std::isfinite(value);
}

// Numeric texts become numbers, every other text stays a string: a text from a record that
// begins with "=" is shown as written, never run as a formula.
void PutText(SheetWorkbook& wb, int row, int col, const std::string& text)
{
    // An empty text leaves the cell absent, which ExportRegression's lookup reads as 0.
    if (text.empty()) return;
    double v = 0;
    if (NumericText(text, v)) wb.SetNumber(row, col, v);
    else wb.SetString(row, col, text);
}

// ---- formula values ------------------------------------------------------------------------

using CellValue = std::function<std::optional<double>(int row, int col)>;

// The value of a formula made of cell references, numbers, + - * / and parentheses (the
// shapes the regression tables carry), as the sheet computes it; empty when it cannot be
// computed (a text operand, a division by zero, a shape outside that set).
class FormulaValue {
public:
    // Holds references to the formula and to the lookup, so both must outlive the call to Run.
    FormulaValue(const std::string& f, const CellValue& cell) : s_(f), cell_(cell) {}
    std::optional<double> Run()
    {
        // The formula must start with "=" and be read to its end: "=B2 C3" fails on the trailing
        // reference.
        if (s_.empty() || s_[0] != '=') return std::nullopt;
        pos_ = 1;
        auto v = Expr();
        Blanks();
        if (!v || pos_ != s_.size() || !std::isfinite(*v)) return std::nullopt;
        return v;
    }

private:
    void Blanks()
    {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }
    // Left-associative: "=10-4-3" gives 3.
    std::optional<double> Expr()
    {
        auto v = Term();
        for (;;) {
            Blanks();
            if (!v || pos_ >= s_.size() || (s_[pos_] != '+' && s_[pos_] != '-')) return v;
            const char op = s_[pos_++];
            auto r = Term();
            if (!r) return std::nullopt;
            v = op == '+' ? *v + *r : *v - *r;
        }
    }
    std::optional<double> Term()
    {
        auto v = Factor();
        for (;;) {
            Blanks();
            if (!v || pos_ >= s_.size() || (s_[pos_] != '*' && s_[pos_] != '/')) return v;
            const char op = s_[pos_++];
            auto r = Factor();
            if (!r) return std::nullopt;
            // Division by zero yields no value instead of an infinity.
            if (op == '/' && *r == 0) return std::nullopt;
            v = op == '*' ? *v * *r : *v / *r;
        }
    }
    std::optional<double> Factor()
    {
        Blanks();
        if (pos_ >= s_.size()) return std::nullopt;
        const char c = s_[pos_];
        // A unary sign applies to the next factor only, so "-2*3" is (-2)*3.
        if (c == '-' || c == '+') {
            ++pos_;
            auto v = Factor();
            if (!v) return std::nullopt;
            return c == '-' ? -*v : *v;
        }
        if (c == '(') {
            ++pos_;
            auto v = Expr();
            Blanks();
            if (!v || pos_ >= s_.size() || s_[pos_] != ')') return std::nullopt;
            ++pos_;
            return v;
        }
        if ((c >= '0' && c <= '9') || c == '.') {
            // Only digits and points are read, with no exponent; "1.2.3" then fails in
            // NumericText.
            size_t end = pos_;
            while (end < s_.size() && ((s_[end] >= '0' && s_[end] <= '9') || s_[end] == '.')) ++end;
            double v = 0;
            if (!NumericText(s_.substr(pos_, end - pos_), v)) return std::nullopt;
            pos_ = end;
            return v;
        }
        // A reference: column letters and a row number, each optionally fixed with "$".
        if (c == '$') ++pos_;
        int col = 0;
        size_t letters = 0;
        // Up to three upper-case letters in base 26 with A as 1, so "AB" is 1·26+2 = 28.
        // Lower-case letters and function names such as INDEX give no value, because digits must
        // follow the letters.
        while (pos_ < s_.size() && s_[pos_] >= 'A' && s_[pos_] <= 'Z' && letters < 3) {
            col = col * 26 + (s_[pos_++] - 'A' + 1);
            ++letters;
        }
        if (letters == 0) return std::nullopt;
        if (pos_ < s_.size() && s_[pos_] == '$') ++pos_;
        int row = 0;
        size_t digits = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && digits < 7) {
            row = row * 10 + (s_[pos_++] - '0');
            ++digits;
        }
        // Row 0 is rejected. The cell's value comes from the lookup, which may itself evaluate
        // another formula.
        if (digits == 0 || row == 0) return std::nullopt;
        return cell_(row, col);
    }

    const std::string& s_;
    const CellValue& cell_;
    size_t pos_ = 0;
};

// LINEST of y over the columns x (and x² for the quadratic fit) with a constant: the
// coefficients in LINEST's order (highest power first, constant last) and R². Empty when the
// sheet would give no value (too few rows, equal peaks). Equal concentrations are fitted
// exactly by their value alone: no slope, R² 1 (as LibreOffice computes it).
struct LinestResult {
    std::vector<double> coef;
    double r2 = 0;
};
std::optional<LinestResult> Linest(const std::vector<double>& x, const std::vector<double>& y, int degree)
{
    const auto n = static_cast<Eigen::Index>(x.size());
    // At least degree + 1 rows are needed: two for a line, three for a parabola.
    if (n < degree + 1) return std::nullopt;
    // Centred columns, as a spreadsheet does it with a constant: better conditioned.
    Eigen::MatrixXd a(n, degree);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double xi = x[size_t(i)];
        a(i, 0) = xi;
        if (degree == 2) a(i, 1) = xi * xi;
        b(i) = y[size_t(i)];
    }
    const Eigen::RowVectorXd xMean = a.colwise().mean();
    const double yMean = b.mean();
    Eigen::MatrixXd ac = a.rowwise() - xMean;
    Eigen::VectorXd bc = b.array() - yMean;
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(ac);
    // A rank below degree means there are fewer distinct x values than degree + 1.
    if (qr.rank() < degree) return std::nullopt;
    const Eigen::VectorXd m = qr.solve(bc);
    // The intercept comes from the means. For example, x = 1,2,3 and y = 2,4,6 centre to -1,0,1
    // and -2,0,2, which give slope 2, intercept 4 − 2·2 = 0, ssRes 0 and R² 1.
    const double intercept = yMean - xMean.dot(m);
    double ssRes = 0, ssTot = 0;
    for (Eigen::Index i = 0; i < n; ++i) {
        double fit = intercept;
        for (int j = 0; j < degree; ++j) fit += m(j) * a(i, j);
        ssRes += (b(i) - fit) * (b(i) - fit);
        ssTot += bc(i) * bc(i);
    }
    LinestResult r;
    // For degree 2 the order is m(1) for x², then m(0) for x, then the constant.
    for (int j = degree - 1; j >= 0; --j) r.coef.push_back(ssTot == 0 ? 0.0 : m(j));
    r.coef.push_back(ssTot == 0 ? yMean : intercept);
    r.r2 = ssTot == 0 ? 1.0 : 1.0 - ssRes / ssTot;
    if (!std::isfinite(r.r2)) return std::nullopt;
    for (double c : r.coef)
        if (!std::isfinite(c)) return std::nullopt;
    return r;
}

// The formulas that the regression tables carry for a sample, moved with the sample rows
// and the coefficient cells by offset rows (more standards than the layout has room for).
std::string MoveSampleFormula(const std::string& f, int builtRow, int offset)
{
    // Only four exact shapes are moved, each recognised by rebuilding it for builtRow; any other
    // text comes back unchanged. For example, with builtRow 26 and offset 3, "=B22*B26+B23"
    // becomes "=B25*B29+B26".
    if (offset == 0) return f;
    const int r = builtRow;
    const int o = offset;
    if (f == Format("=B22*B%d+B23", r)) return Format("=B%d*B%d+B%d", 22 + o, r + o, 23 + o);
    if (f == Format("=B22*B%d*B%d+B23*B%d+B24", r, r, r))
        return Format("=B%d*B%d*B%d+B%d*B%d+B%d", 22 + o, r + o, r + o, 23 + o, r + o, 24 + o);
    if (f == Format("=C%d*D%d*E%d/F%d", r, r, r, r))
        return Format("=C%d*D%d*E%d/F%d", r + o, r + o, r + o, r + o);
    int s = 0, x = 0, s2 = 0;
    char tail = 0;
    // A return of 3 means nothing follows the last number. The rebuild comparison also rejects
    // signs, blanks or leading zeros that %d would accept.
    if (std::sscanf(f.c_str(), "=A%d*B%d/B%d%c", &s, &x, &s2, &tail) == 3 && s == s2 && x == r &&
        f == Format("=A%d*B%d/B%d", s, r, s))
        return Format("=A%d*B%d/B%d", s, r + o, s);  // the standard's row does not move
    return f;
}

struct Sheet {
    SheetWorkbook wb{"sheet1"};
    std::string fileName;
};

// ---- writing the file ----------------------------------------------------------------------

std::string TimeStamp()
{
    // The stamp is precise to the second, so two exports within one second share a base name and
    // SaveAndOpen adds -2, -3 and so on.
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Writes the workbook under a new name in the export folder (an existing file is never
// replaced) and hands it to the desktop; 1 when both succeeded.
int SaveAndOpen(const SheetWorkbook& wb, Layout layout)
{
    namespace fs = std::filesystem;
    g_lastError.clear();
    g_lastPath.clear();
    const fs::path dir = fs::path(g_AppDir.empty() ? "." : g_AppDir) / "导出";
    // A link in its place is followed only as the kernel's protected-links rule would.
    std::string at, why;
    // When FollowLinks refuses, its reason goes into the error text and nothing is written.
    if (!FollowLinks(dir.string(), at, LinkRule::AsKernel, &why)) {
        g_lastError = "无法写入文件夹 " + dir.string() + "（" + why + "）";
        return 0;
    }
    std::error_code ec;
    // Errors from create_directories are ignored; only whether a folder exists afterwards counts.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
        g_lastError = "无法创建文件夹 " + dir.string();
        return 0;
    }
    // The workbook goes to a unique hidden temporary name first, so a final name only ever appears
    // with a complete file.
    std::string tmp = (dir / ".export-XXXXXX").string();
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        g_lastError = "无法写入文件夹 " + dir.string();
        return 0;
    }
    // mkstemp makes the file private; a workbook gets the mode the umask gives every file.
    ::fchmod(fd, static_cast<mode_t>(NewFileMode()));
    const bool written = wb.Write(fd, why);
    close(fd);
    // On a failed write the temporary file is removed and the workbook's reason becomes the error.
    if (!written) {
        unlink(tmp.c_str());
        g_lastError = why;
        return 0;
    }
    const std::string base = std::string(FilePrefix(layout)) + "-" + TimeStamp();
    std::string target;
    // Names are tried as prefix-stamp.xlsx, then -2, -3 and so on up to -9999. link fails with
    // EEXIST on a taken name, so an existing file is skipped, never overwritten. For any other
    // link error a rename is tried instead, and if that fails while the name is still free, the
    // loop stops.
    for (int k = 1; k < 10000 && target.empty(); ++k) {
        const std::string candidate = (dir / (base + (k == 1 ? "" : Format("-%d", k)) + ".xlsx")).string();
        if (link(tmp.c_str(), candidate.c_str()) == 0) {
            target = candidate;
        } else if (errno != EEXIST) {
            // A folder without hard links: rename, after making sure nothing is there.
            if (!fs::exists(candidate) && std::rename(tmp.c_str(), candidate.c_str()) == 0) target = candidate;
            else if (!fs::exists(candidate)) break;
        }
    }
    // After a link the temporary name still exists and is removed here; after a rename it is
    // already gone.
    unlink(tmp.c_str());
    if (target.empty()) {
        g_lastError = "无法写入文件夹 " + dir.string();
        return 0;
    }
    // The path is stored before opening, so ReportExport can still name a file that was saved but
    // not opened.
    g_lastPath = target;
    if (!Opener().Open(target)) {
        // After an open failure the error text is just the path.
        g_lastError = target;
        return 0;
    }
    return 1;
}

void PutTitles(SheetWorkbook& wb, const std::vector<const char*>& titles)
{
    // Titles fill row 1; data rows start at row 2.
    for (size_t c = 0; c < titles.size(); ++c) wb.SetString(1, int(c) + 1, titles[c]);
}

}  // namespace

// ---- CDelimitedText ------------------------------------------------------------------------

std::string CDelimitedText::SetText(const std::string& text)
{
    // Returns the previous text.
    std::string old = std::move(m_strText);
    m_strText = text;
    return old;
}

int CDelimitedText::Split(int& rows, int& cols, std::string** cells) const
{
    // An empty text after trimming returns 0 and leaves rows and cols unchanged.
    const std::string t = Trim(m_strText);
    if (t.empty()) return 0;
    size_t pos = 0;
    int lines = 0;
    int maxFields = 0;
    while (pos < t.size()) {
        const size_t c = t.find('\n', pos);
        ++lines;
        const std::string line = t.substr(pos, c == std::string::npos ? std::string::npos : c - pos);
        // With cells null only the counts are taken. Otherwise cells needs one row per line, each
        // with room for that line's fields. A blank line inside the text still counts as a row
        // with no fields.
        const int n = SplitFields(line, cells ? cells[lines - 1] : nullptr);
        if (n > maxFields) maxFields = n;
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    // cols is the widest line: "a b\nc" gives rows 2 and cols 2, and the second row's second cell
    // stays unset.
    if (lines > 0 && maxFields > 0) {
        rows = lines;
        cols = maxFields;
        return 1;
    }
    return 0;
}

// ---- CExcelExport --------------------------------------------------------------------------

CExcelExport::~CExcelExport() { FreeCells(); }

std::string CExcelExport::SetTemplate(const std::string& path)
{
    std::string old = std::move(m_strTemplate);
    m_strTemplate = path;
    return old;
}

void CExcelExport::AllocCells(int rows, int cols)
{
    // Old cells are freed while m_nRows still describes them. Negative sizes become 0, and every
    // cell starts as an empty string, which PutText skips.
    FreeCells();
    m_nRows = rows > 0 ? rows : 0;
    m_nCols = cols > 0 ? cols : 0;
    m_ppCells = new std::string*[size_t(m_nRows)];
    for (int i = 0; i < m_nRows; ++i) m_ppCells[i] = new std::string[size_t(m_nCols)];
}

void CExcelExport::FreeCells()
{
    if (!m_ppCells) return;
    for (int i = 0; i < m_nRows; ++i) delete[] m_ppCells[i];
    delete[] m_ppCells;
    // Nulling the pointer makes a second call, and the destructor after it, do nothing.
    m_ppCells = nullptr;
}

int CExcelExport::ExportTableToExcel()
{
    const Layout layout = LayoutOf(m_strTemplate);
    SheetWorkbook wb("sheet1");
    // Titles are written only for the compare template; data always starts in row 2, so other
    // templates leave row 1 empty.
    if (layout == Layout::Compare) PutTitles(wb, kCompareTitles);
    if (m_ppCells)
        for (int i = 0; i < m_nRows; ++i)
            for (int j = 0; j < m_nCols; ++j) PutText(wb, i + 2, j + 1, m_ppCells[i][j]);
    wb.SetDefaultWidth(8);
    // Indexes 2, 4, 7 and 9 are the unit titles of kCompareTitles and narrow to 5; index 10 widens
    // to 10. Widths are set only for columns that hold data.
    for (int c = 0; c < m_nCols; ++c) {
        if (c == 2 || c == 4 || c == 7 || c == 9) wb.SetColumnWidth(c + 1, 5);
        if (c == 10) wb.SetColumnWidth(c + 1, 10);
    }
    return SaveAndOpen(wb, layout);
}

int CExcelExport::ExportAdditionSheet()
{
    const Layout layout = LayoutOf(m_strTemplate);
    SheetWorkbook wb("sheet1");
    if (layout == Layout::Addition) PutTitles(wb, kAdditionTitles);
    if (m_ppCells)
        for (int i = 0; i < m_nRows; ++i)
            for (int j = 0; j < m_nCols; ++j) PutText(wb, i + 2, j + 1, m_ppCells[i][j]);
    wb.SetDefaultWidth(10);
    for (int c = 0; c < m_nCols; ++c) {
        // For the addition layout the unit columns narrow to 5, the two volume columns widen to 13
        // and the last column to 10.
        if (c == 2 || c == 4 || c == 6 || c == 9 || c == 11 || c == 13) wb.SetColumnWidth(c + 1, 5);
        if (c == 5 || c == 12) wb.SetColumnWidth(c + 1, 13);
        if (c == 14) wb.SetColumnWidth(c + 1, 10);
    }
    return SaveAndOpen(wb, layout);
}

namespace {

// Both regression layouts: standards from row 1, the element name, the coefficient block
// and the samples; the block and the samples move down when the standards reach into it.
int ExportRegression(Layout layout, bool quadratic)
{
    const RegressionTables& t = g_RegressionTables;
    // A negative count counts as no rows.
    const int n = t.m_nStdRows > 0 ? t.m_nStdRows : 0;
    const int m = t.m_nSampleRows > 0 ? t.m_nSampleRows : 0;
    // The layout has room for 20 standards (rows 2 to 21), and each extra standard pushes the
    // labels, coefficients and samples down one row. For example, 23 standards give offset 3,
    // coefficients from B25 and linear samples from row 29.
    const int offset = n > 20 ? n - 20 : 0;
    // The quadratic block has one more coefficient row, so its samples start one row lower.
    const int firstSample = quadratic ? 27 : 26;
    auto entry = [](const std::vector<std::string>& v, size_t i) -> std::string {
        return i < v.size() ? v[i] : std::string();
    };

    SheetWorkbook wb("sheet1");
    // Row 1 takes entries 0 to 2 as headers, and standard d takes entries 3d to 3d+2 in columns A
    // to C. Missing entries leave empty cells.
    for (int d = 0; d <= n; ++d)
        for (int k = 1; k <= 3; ++k) PutText(wb, d + 1, k, entry(t.m_strStdTable, size_t(3 * d + k - 1)));

    // Labels of the layout beside the cells the program fills.
    wb.SetString(19 + offset, 4, "元素");
    wb.SetString(22 + offset, 3, "截距修正");
    const std::vector<const char*> labels =
        quadratic ? std::vector<const char*>{"二次系数", "一次系数", "截距", "决定系数R²"}
                  : std::vector<const char*>{"斜率", "截距", "决定系数R²"};
    for (size_t i = 0; i < labels.size(); ++i) wb.SetString(22 + offset + int(i), 1, labels[i]);
    for (size_t c = 0; c < kSampleTitles.size(); ++c) wb.SetString(firstSample - 1 + offset, int(c) + 1, kSampleTitles[c]);

    if (!t.m_strElementName.empty()) wb.SetString(20 + offset, 4, t.m_strElementName);

    // LINEST over the standards as the sheet holds them (the rounded texts).
    std::vector<double> xs, ys;
    // The fit takes column A as y and column B as x, matching the LINEST formulas. It is skipped
    // if any standard's text is not numeric, and the coefficient cells are then written without
    // values.
    bool numeric = n > 0;
    for (int d = 1; d <= n && numeric; ++d) {
        double x = 0, y = 0;
        numeric = NumericText(entry(t.m_strStdTable, size_t(3 * d + 1)), x) &&
                  NumericText(entry(t.m_strStdTable, size_t(3 * d)), y);
        xs.push_back(x);
        ys.push_back(y);
    }
    const auto fit = numeric ? Linest(xs, ys, quadratic ? 2 : 1) : std::nullopt;
    // LINEST ranges run from row 2 to the last standard's row, so 5 standards give $A$2:$A$6.
    const int last = n + 1;
    // The sheet subtracts this intercept-correction cell from the intercept. Nothing here writes
    // it, so it reads as 0 and the cached intercept is the bare fit.
    const std::string c23 = Format("C%d", 23 + offset);
    auto coef = [&](size_t i) -> std::optional<double> {
        if (!fit) return std::nullopt;
        return i < fit->coef.size() ? fit->coef[i] : fit->r2;
    };
    std::map<std::pair<int, int>, std::optional<double>> known;
    // Each coefficient is also recorded in known, so sample formulas that refer to it pick up the
    // fitted value.
    auto put = [&](int row, const std::string& f, std::optional<double> v) {
        wb.SetFormula(row + offset, 2, f, v);
        known[{row + offset, 2}] = v;
    };
    if (quadratic) {
        const char* lin = "=INDEX(LINEST($A$2:$A$%d,$B$2:$B$%d^{1,2},TRUE,TRUE),%d,%d)";
        put(22, Format(lin, last, last, 1, 1), coef(0));
        put(23, Format(lin, last, last, 1, 2), coef(1));
        put(24, Format(lin, last, last, 1, 3) + "-" + c23, coef(2));
        // Row 3, column 1 of LINEST's statistics is R².
        put(25, Format(lin, last, last, 3, 1), fit ? std::optional<double>(fit->r2) : std::nullopt);
    } else {
        const char* lin = "=INDEX(LINEST($A$2:$A$%d,$B$2:$B$%d,TRUE,TRUE),%d,%d)";
        put(22, Format(lin, last, last, 1, 1), coef(0));
        put(23, Format(lin, last, last, 1, 2) + "-" + c23, coef(1));
        put(24, Format(lin, last, last, 3, 1), fit ? std::optional<double>(fit->r2) : std::nullopt);
    }

    // Samples: texts and numbers as they are; columns C and G carry the table's formulas.
    std::map<std::pair<int, int>, std::string> formulas;
    for (int k = 0; k < m; ++k) {
        const int built = firstSample + k;
        for (int c = 1; c <= 7; ++c) {
            const std::string v = entry(t.m_strSampleTable, size_t(10 * k + c - 1));
            // Only texts in columns C and G that start with "=" are kept as formulas, moved by
            // offset; everything else is written as a value.
            if ((c == 3 || c == 7) && !v.empty() && v[0] == '=')
                formulas[{built + offset, c}] = MoveSampleFormula(v, built, offset);
            else
                PutText(wb, built + offset, c, v);
        }
    }
    // Formulas are keyed by their final, moved cell.
    std::set<std::pair<int, int>> busy;  // guards against formulas that refer to themselves
    // The lookup tries known values first, then sample formulas, each evaluated once and cached,
    // with a cycle giving no value. After that it tries written cells, where an absent cell is 0
    // and a string has no value.
    CellValue value = [&](int row, int col) -> std::optional<double> {
        const auto at = std::make_pair(row, col);
        if (auto k = known.find(at); k != known.end()) return k->second;
        if (auto f = formulas.find(at); f != formulas.end()) {
            if (!busy.insert(at).second) return std::nullopt;
            auto v = FormulaValue(f->second, value).Run();
            busy.erase(at);
            known[at] = v;
            return v;
        }
        const auto& cells = wb.cells();
        auto c = cells.find(at);
        if (c == cells.end()) return 0.0;  // an empty cell counts as 0
        if (c->second.kind == SheetWorkbook::Cell::String) return std::nullopt;
        return c->second.number;
    };
    // Each sample formula is written with the value computed here, or with none when it cannot be
    // computed.
    for (const auto& [at, f] : formulas) wb.SetFormula(at.first, at.second, f, value(at.first, at.second));
    return SaveAndOpen(wb, layout);
}

}  // namespace

int CExcelExport::ExportLinearFit()
{
    const Layout l = LayoutOf(m_strTemplate);
    // An unrecognised template still exports this layout under the linear-fit prefix; a recognised
    // one, even a compare or addition template, keeps its own prefix.
    return ExportRegression(l == Layout::Other ? Layout::Linear : l, false);
}

int CExcelExport::ExportQuadraticFit()
{
    const Layout l = LayoutOf(m_strTemplate);
    return ExportRegression(l == Layout::Other ? Layout::Quadratic : l, true);
}

const std::string& LastExportError() { return g_lastError; }
const std::string& LastExportPath() { return g_lastPath; }

std::string ExportNotOpenedText(const std::string& path)
{
    return "工作簿已保存：\n" + path + "\n没有程序打开它，可用电子表格程序（例如 LibreOffice Calc）打开。";
}

void ReportExport(int result)
{
    // Nonzero means the workbook was saved and opened.
    if (result) return;  // the desktop shows the workbook itself
    // A stored path means the file exists but opening it failed, so the user is told where it is.
    if (!g_lastPath.empty()) {
        Prompts().ShowInformation(ExportNotOpenedText(g_lastPath));
        return;
    }
    // Otherwise nothing was saved, and the reason follows kExcelMissingText.
    Prompts().ShowMessage(std::string(kExcelMissingText) + "\n" + g_lastError);
}

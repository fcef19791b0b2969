/*
 * Builds the frameless, modeless calibration dialog over m_model. The group frames come from
 * kGroups, each with run and stop buttons and an optional hint, followed by the origin and range
 * combos, the result labels, the stacked calibration steps and the OK and exit buttons. All
 * positions are template dialog units scaled by DialogRect. Clicks and combo choices go to the
 * model; the model's onChanged calls Refresh, which pulls the enabled states, the result texts and
 * any new range lines. g_DebugDialog tracks the one open dialog, and OpenDebugDialog reuses it
 * while its model still has a window.
 */
#include "instrument/ui/debug_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

namespace {

// The dialog deletes itself on close, and the QPointer then reads null.
QPointer<CDebugDialog> g_DebugDialog;

// Template 104 in dialog units (its font is 9-point "宋体": 6 x 12 pixel base units).
constexpr int kDialogW = 450;
// Scaled by DialogRect to a fixed 675 x 600 pixels.
constexpr int kDialogH = 400;

// y and height are in dialog units; run and stop are the button ids of the group.
struct Group {
    const char* title;
    int y;
    int height;
    int run;
    int stop;
    const char* hint;  // "\n" separates lines
};

// The range group's buttons do not follow the y + 13 rule: they sit at y 20 and 2 units further
// right.
const Group kGroups[] = {
    {"量程调试", 7, 43, kDbgRangeRun, kDbgRangeStop, "观察量程切换"},
    {"原点电位调试", 54, 34, kDbgOriginRun, kDbgOriginStop, "R2--0\nR5--3904"},
    {"补偿调试", 92, 34, kDbgCompRun, kDbgCompStop, "R6"},
    {"零位调试", 130, 36, kDbgZeroRun, kDbgZeroStop, "R1"},
    {"扫描速率调试", 170, 33, kDbgRateRun, kDbgRateStop, "RP4\n3xxx"},
    {"噪音测试", 207, 33, kDbgNoiseRun, kDbgNoiseStop, ""},
    {"自检", 244, 36, kDbgSelfRun, kDbgSelfStop, ""},
    {"导数", 284, 34, kDbgDerivRun, kDbgDerivStop, ""},
    {"IO口测试", 322, 33, kDbgIoRun, kDbgIoStop, "IO口灯依次点亮"},
    {"500mv电压值", 359, 34, kDbg500Run, kDbg500Stop, "观察输出的值"},
};

// The calibration steps, top to bottom; each entry is one static text of one or more lines.
const char* const kSteps[] = {
    "第一步：调节R9，10V基准电压",
    "第二步：调节零位\n调节R2\n先调节原点为0，调节0mv\n调节R5\n在调节0mv",
    "第三步：调节3904mv\n调节R5",
    "第四步：调节零位调试位2048\n调节R1",
    "第五步：观测500mv电压值输出\n3xxx",
    "第六步：扫描速率调试\n调节R4\n和第五步的值一样。",
    "第七步：补偿调试，调节对称\n调节R6",
    "第八步：量程调试\n观测量程切换值误差在0.3%",
    "第九步：噪音水平观测。\n观测导数波形和自检波形",
    "第十步：检测振动器，是否联通和切断。",
};

// Converts a UTF-8 literal into a QString.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

QRect CDebugDialog::DialogRect(int x, int y, int w, int h)
{
    // With 6 x 12 pixel base units, a horizontal unit is 6/4 pixels and a vertical unit 12/8, so
    // both scale by 3/2. Integer division truncates: x 7 becomes 10.
    return QRect(x * 3 / 2, y * 3 / 2, w * 3 / 2, h * 3 / 2);
}

CDebugDialog::CDebugDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(false);
    // Deleted on close, which is why g_DebugDialog is a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f = QApplication::font();
    f.setPixelSize(12);
    setFont(f);
    setFixedSize(DialogRect(0, 0, kDialogW, kDialogH).size());

    auto label = [this](const QString& text, const QRect& r, int id = 0) {
        auto* l = new QLabel(text, this);
        l->setGeometry(r);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Only labels with an id go into m_labels; Refresh needs entries for kDbgZeroText,
        // kDbgRateText and kDbg500Text.
        if (id) m_labels[id] = l;
        return l;
    };
    auto button = [this](int id, const QString& text, const QRect& r) {
        auto* b = new QPushButton(text, this);
        b->setGeometry(r);
        // Enter then reaches the default OK button instead of the focused run or stop button.
        b->setAutoDefault(false);
        m_buttons[id] = b;
        connect(b, &QPushButton::clicked, this, [this, id] { m_model.OnButton(id); });
        return b;
    };

    // Group frames first: the controls inside lie above them.
    for (const Group& g : kGroups) {
        auto* box = new QGroupBox(Q(g.title), this);
        box->setGeometry(DialogRect(7, g.y, 314, g.height));
    }
    auto* vibrator = new QGroupBox(Q("振动器检测"), this);
    vibrator->setGeometry(DialogRect(326, 313, 111, 32));

    for (const Group& g : kGroups) {
        // For the origin group at y 54 the buttons stand at 67 units, which is 100 px.
        const int by = g.run == kDbgRangeRun ? 20 : g.y + 13;
        const int rx = g.run == kDbgRangeRun ? 151 : 149;
        const int sx = g.run == kDbgRangeRun ? 196 : 194;
        button(g.run, Q("运行"), DialogRect(rx, by, 32, 15));
        button(g.stop, Q("停止"), DialogRect(sx, by, 32, 15));
        const QString hint = Q(g.hint);
        if (!hint.isEmpty()) {
            const int lines = int(hint.count('\n')) + 1;
            label(hint, DialogRect(243, lines > 1 ? g.y + 9 : g.y + 15, 75, 10 * lines));
        }
    }
    button(kDbgVibrator, Q("运行"), DialogRect(366, 325, 32, 15));

    m_list = new QListWidget(this);
    m_list->setGeometry(DialogRect(12, 18, 134, 25));
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnResultListDblClk(); });

    m_origin = new QComboBox(this);
    m_origin->addItems({Q("-3904"), Q("0"), Q("3904")});
    // No entry is shown until the operator picks one; activated fires only on a user choice.
    m_origin->setCurrentIndex(-1);
    m_origin->setGeometry(DialogRect(15, 67, 60, 13));
    connect(m_origin, &QComboBox::activated, this, [this](int i) { m_model.OnOriginSelect(i); });

    label(Q("方波40uA"), DialogRect(15, 106, 58, 10));
    m_range = new QComboBox(this);
    for (int r = 1; r <= 23; ++r) m_range->addItem(QString::number(r));
    m_range->setCurrentIndex(-1);
    m_range->setGeometry(DialogRect(77, 103, 48, 13));
    connect(m_range, &QComboBox::activated, this, [this](int i) { m_model.OnRangeSelect(i); });

    // Left empty here; Refresh fills these labels from the model's ResultText.
    label(QString(), DialogRect(15, 145, 120, 10), kDbgZeroText);
    label(QString(), DialogRect(15, 185, 120, 10), kDbgRateText);
    label(Q("方波 60NA"), DialogRect(15, 222, 120, 10));
    label(QString(), DialogRect(15, 374, 120, 10), kDbg500Text);

    // The steps stack by the height their text takes; the last one stands right above the
    // vibrator group that it names.
    const QRect column = DialogRect(324, 9, 124, 0);
    int y = column.top();
    // Half a text line between two steps.
    const int gap = QFontMetrics(font()).height() / 2;
    for (const char* step : kSteps) {
        QLabel* l = label(Q(step), QRect());
        l->setWordWrap(true);
        // The height the word-wrapped text takes at the column width.
        const int h = l->heightForWidth(column.width());
        // The last step is placed so that it ends at unit 312, just above the vibrator group at
        // 313, wherever the stack above ended.
        if (step == kSteps[9]) y = DialogRect(0, 312, 0, 0).top() - h;
        l->setGeometry(column.left(), y, column.width(), h);
        y += h + gap;
    }

    QLabel* hidden = label(QString(), DialogRect(330, 350, 100, 10), kDbgHiddenLabel);
    // Created and entered in m_labels but never shown here.
    hidden->hide();
    QLabel* notice = label(Q("进入检测模式，如果需要进入其他功能，请关闭软件，重启仪器，再打开软件。"),
                           DialogRect(7, 398, 300, 10));
    notice->hide();

    auto* ok = new QPushButton(Q("确定"), this);
    ok->setGeometry(DialogRect(330, 378, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(Q("退出"), this);
    cancel->setGeometry(DialogRect(390, 378, 50, 14));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Kept in m_buttons for Button(), but Refresh skips them, so they stay enabled.
    m_buttons[kDbgOk] = ok;
    m_buttons[kDbgCancel] = cancel;

    m_model.onChanged = [this] { Refresh(); };
    // Shows the model's initial states before its first change.
    Refresh();
}

CDebugDialog::~CDebugDialog()
{
    // Cleared first, so that the model cannot call Refresh on a dialog being destroyed. OnDestroy
    // may run twice, once from closeEvent and once here.
    m_model.onChanged = nullptr;
    m_model.OnDestroy();
}

void CDebugDialog::Create(QWidget* curveView)
{
    if (curveView) {
        // Four pixels to the right of the curve view and one above its top, in screen coordinates.
        const QPoint at = curveView->mapToGlobal(QPoint(curveView->width() + 4, -1));
        move(at);
    }
    show();
    // The model is started only after the window is shown.
    m_model.OnInitDialog();
}

QPushButton* CDebugDialog::Button(int id) const
{
    auto it = m_buttons.find(id);
    return it != m_buttons.end() ? it->second : nullptr;
}

QLabel* CDebugDialog::Label(int id) const
{
    auto it = m_labels.find(id);
    return it != m_labels.end() ? it->second : nullptr;
}

void CDebugDialog::OnResultListDblClk()
{
    const QRect r = m_list->geometry();
    // The new height comes from RangeListHeightAfterDoubleClick; raise keeps the grown list above
    // the controls it now covers.
    m_list->setGeometry(r.x(), r.y(), r.width(), RangeListHeightAfterDoubleClick(r.height()));
    m_list->raise();
}

void CDebugDialog::Refresh()
{
    // OK and exit are excluded, so they are never disabled.
    for (auto& [id, b] : m_buttons)
        if (id != kDbgOk && id != kDbgCancel) b->setEnabled(m_model.IsEnabled(id));
    for (int id : {kDbgZeroText, kDbgRateText, kDbg500Text})
        m_labels[id]->setText(QString::fromStdString(m_model.ResultText(id)));
    const auto& lines = m_model.RangeLines();
    // Only lines past those already listed are added, so RangeLines is treated as a list that only
    // grows.
    for (int i = m_list->count(); i < int(lines.size()); ++i)
        m_list->addItem(QString::fromStdString(lines[size_t(i)]));
}

void CDebugDialog::closeEvent(QCloseEvent* e)
{
    m_model.OnDestroy();
    e->accept();
}

void CDebugDialog::paintEvent(QPaintEvent*)
{
    // No caption: a plain raised frame marks the dialog's edge.
    QPainter p(this);
    // Light on the top and left, shadow on the bottom and right, drawn after filling with the
    // window colour.
    p.fillRect(rect(), palette().window());
    p.setPen(palette().light().color());
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(palette().shadow().color());
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
}

CDebugDialog* OpenDebugDialog(QWidget* curveView)
{
    // An existing dialog is reused only while its model still has a window; a new one is parented
    // to the curve view's top-level window.
    if (CDebugDialog* d = g_DebugDialog.data(); d && d->Model().HasWindow()) return d;
    auto* d = new CDebugDialog(curveView ? curveView->window() : nullptr);
    g_DebugDialog = d;
    d->Create(curveView);
    return d;
}

CDebugDialog* CurrentDebugDialog()
{
    CDebugDialog* d = g_DebugDialog.data();
    // Null when no dialog exists or its model has no window.
    return d && d->Model().HasWindow() ? d : nullptr;
}

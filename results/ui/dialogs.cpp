/*
 * Builds the small modal Qt dialogs and the Ask functions that run them. Each dialog overrides
 * accept, so "确定" closes it only after its fields parse, and a refused field gets its message and
 * the focus back. CValueDialog holds the single-edit layout and leaves the parsing to each
 * subclass's Exchange, which writes into that subclass's public value member. Each Ask function
 * builds a dialog over DialogOwner, runs exec and copies the value out only on acceptance, so the
 * caller's variable is untouched on cancel.
 */
#include "results/ui/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/window_hints.h"
#include "model/processor.h"
#include "platform/prompts.h"
#include "results/value_entry.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Puts "确定" and "退出" at the right of a new row and wires them to accept and reject. Only "确定" is
// auto-default, so Enter in an edit also goes through accept and the dialog's checks. The buttons
// are returned through the reference arguments.
QPushButton* AddButtons(QDialog* dlg, QBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel)
{
    auto* row = new QHBoxLayout;
    ok = new QPushButton(QStringLiteral("确定"), dlg);
    cancel = new QPushButton(QStringLiteral("退出"), dlg);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    cancel->setAutoDefault(false);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    return ok;
}

// The edit that takes the focus when its dialog opens: its text is selected, so that what
// is typed replaces it (Qt selects it only for a focus by Tab or a shortcut).
void OpenSelected(QLineEdit* edit) { edit->selectAll(); }

// Shows the message, then gives the focus back to the field with its text selected, so the next
// typing replaces the refused entry.
void Refuse(QLineEdit* edit, const std::string& message)
{
    ShowFieldMessage(message);
    edit->setFocus();
    edit->selectAll();
}

}  // namespace

// Uses the active window first and otherwise the first top-level QMainWindow. It returns null when
// neither exists, which leaves the dialog without a parent.
QWidget* DialogOwner()
{
    if (QWidget* w = QApplication::activeWindow()) return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QMainWindow")) return w;
    return nullptr;
}

// ---------------------------------------------------------------------------------------

CValueDialog::CValueDialog(const QString& caption, const QString& prompt, const QString& initial,
                           QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_prompt = new QLabel(prompt, this);
    m_edit = new QLineEdit(initial, this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_edit);
    AddButtons(this, layout, m_ok, m_cancel);
    OpenSelected(m_edit);
}

void CValueDialog::accept()
{
    std::string message;
    // On a refused value QDialog::accept is never reached, so the dialog stays open and exec keeps
    // running.
    if (!Exchange(message)) {
        Refuse(m_edit, message);
        return;
    }
    QDialog::accept();
}

CSetConcentrationDialog::CSetConcentrationDialog(QWidget* parent)
    : CValueDialog(QStringLiteral("设置浓度"), QStringLiteral("输入溶液的浓度"), QStringLiteral("0"), parent)
{
}

bool CSetConcentrationDialog::Exchange(std::string& message)
{
    // Allowed range is 0 to kMaxEnteredValue. The refusal message comes from ParseDoubleField.
    return ParseDoubleField(S(Edit()->text()), 0, kMaxEnteredValue, m_dValue, message);
}

CSetPeakDialog::CSetPeakDialog(QWidget* parent)
    : CValueDialog(QStringLiteral("设置峰值"), QStringLiteral("输入溶液的峰值"), QStringLiteral("0"), parent)
{
}

bool CSetPeakDialog::Exchange(std::string& message)
{
    return ParseDoubleField(S(Edit()->text()), 0, kMaxEnteredValue, m_dValue, message);
}

CSetNumberDialog::CSetNumberDialog(QWidget* parent)
    : CValueDialog(QStringLiteral("设置编号"), QStringLiteral("输入溶液的编号"), QStringLiteral("0"), parent)
{
}

bool CSetNumberDialog::Exchange(std::string& message)
{
    // Allowed range is 0 to kMaxSolutionNumber, parsed as an integer.
    return ParseIntField(S(Edit()->text()), 0, kMaxSolutionNumber, m_nValue, message);
}

CRecordCountDialog::CRecordCountDialog(QWidget* parent)
    : CValueDialog(QStringLiteral("设置叠加记录次数"),
                   QStringLiteral("记录次数：\n点击记录后，系统将会按照你设置的次数，自动记录，而后自动停止，"
                                  "并按你设置的测量方式，进行自动测量并添加测量记录列表。"),
                   Q(IntFieldText(g_Processor.m_RecordTarget)), parent),
      m_nValue(g_Processor.m_RecordTarget)
{
    // The long prompt wraps instead of widening the dialog.
    Prompt()->setWordWrap(true);
}

bool CRecordCountDialog::Exchange(std::string& message)
{
    // Unlike the other value dialogs, the lower bound here is kMinRecordCount rather than 0.
    return ParseIntField(S(Edit()->text()), kMinRecordCount, kMaxRecordCount, m_nValue, message);
}

// ---------------------------------------------------------------------------------------

CDerivativeDialog::CDerivativeDialog(QWidget* parent)
    : QDialog(parent), m_nFirst(g_Processor.m_Derivative[0]), m_nSecond(g_Processor.m_Derivative[1])
{
    setWindowTitle(QStringLiteral("设置IP"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_first = new QLineEdit(Q(IntFieldText(m_nFirst)), this);
    m_second = new QLineEdit(Q(IntFieldText(m_nSecond)), this);
    grid->addWidget(new QLabel(QStringLiteral("一导参数"), this), 0, 0);
    grid->addWidget(m_first, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("二导参数"), this), 1, 0);
    grid->addWidget(m_second, 1, 1);
    layout->addLayout(grid);
    QPushButton* cancel = nullptr;
    // The cancel pointer is needed only by AddButtons; this dialog keeps no member for it.
    AddButtons(this, layout, m_ok, cancel);
    OpenSelected(m_first);
}

void CDerivativeDialog::accept()
{
    int first = 0, second = 0;
    std::string message;
    // Both fields are checked before either member changes, so if the second field is refused,
    // m_nFirst and m_nSecond keep their opening values.
    if (!ParseIntField(S(m_first->text()), 0, kMaxDerivative, first, message)) {
        Refuse(m_first, message);
        return;
    }
    if (!ParseIntField(S(m_second->text()), 0, kMaxDerivative, second, message)) {
        Refuse(m_second, message);
        return;
    }
    m_nFirst = first;
    m_nSecond = second;
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------

CNewMeasureDialog::CNewMeasureDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("新建测量"));
    setModal(true);
    // A caption bar without the window menu, so without a close box either.
    setWindowFlags(CaptionOnlyFlags(Qt::Dialog, false));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The edits open with the member defaults, "-" for both names.
    m_edit1 = new QLineEdit(Q(m_strName1), this);
    m_edit2 = new QLineEdit(Q(m_strName2), this);
    m_label2 = new QLabel(QStringLiteral("测量对象2名称："), this);
    grid->addWidget(new QLabel(QStringLiteral("测量对象1名称："), this), 0, 0);
    grid->addWidget(m_edit1, 0, 1);
    grid->addWidget(m_label2, 1, 0);
    grid->addWidget(m_edit2, 1, 1);
    layout->addLayout(grid);
    m_second = new QCheckBox(QStringLiteral("如果开启第二元素测量请打勾"), this);
    // m_bSecondElement starts at 0, so the box opens unchecked.
    m_second->setChecked(m_bSecondElement == 1);
    layout->addWidget(m_second);
    AddButtons(this, layout, m_ok, m_cancel);
    // A click first reads the box into m_bSecondElement and then shows or hides the second row.
    // The order matters because ShowSecondRow reads only the member, not the box.
    connect(m_second, &QCheckBox::clicked, this, [this] {
        UpdateFields();
        ShowSecondRow();
    });
    // Sets the second row's visibility before the dialog is first shown.
    ShowSecondRow();
    OpenSelected(m_edit1);
}

void CNewMeasureDialog::UpdateFields()
{
    m_strName1 = S(m_edit1->text());
    m_strName2 = S(m_edit2->text());
    m_bSecondElement = m_second->isChecked() ? 1 : 0;
}

void CNewMeasureDialog::ShowSecondRow()
{
    // The second name keeps its text while it is hidden.
    m_label2->setVisible(m_bSecondElement == 1);
    m_edit2->setVisible(m_bSecondElement == 1);
}

void CNewMeasureDialog::accept()
{
    // An empty first name becomes "-". An empty second name becomes "-" only when the second
    // element is on; with it off, it stays empty.
    UpdateFields();
    // assign(1, '-'): g++ 12 misreads assigning the short literal here (-Wrestrict).
    if (m_strName1.empty()) m_strName1.assign(1, '-');
    if (m_strName2.empty() && m_bSecondElement == 1) m_strName2.assign(1, '-');
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------

CPresetNameDialog::CPresetNameDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("确定保存参数名称"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("输入保存参数的名称："), this));
    m_edit = new QLineEdit(this);
    layout->addWidget(m_edit);
    AddButtons(this, layout, m_ok, m_cancel);
}

void CPresetNameDialog::accept()
{
    m_strName = S(m_edit->text());
    // Only an exactly empty text is refused; a name made of spaces passes. Unlike the value
    // dialogs, the message goes through Prompts and the text is not reselected.
    if (m_strName.empty()) {
        Prompts().ShowMessage(kEmptyNameText);
        m_edit->setFocus();
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------

bool AskConcentrationValue(double& value)
{
    // The dialog lives on the stack and is destroyed on return, so the value is copied out before
    // that.
    CSetConcentrationDialog dlg(DialogOwner());
    if (dlg.exec() != QDialog::Accepted) return false;
    value = dlg.m_dValue;
    return true;
}

bool AskPeakValue(double& value)
{
    CSetPeakDialog dlg(DialogOwner());
    if (dlg.exec() != QDialog::Accepted) return false;
    value = dlg.m_dValue;
    return true;
}

bool AskNumberValue(int& value)
{
    CSetNumberDialog dlg(DialogOwner());
    if (dlg.exec() != QDialog::Accepted) return false;
    value = dlg.m_nValue;
    return true;
}

bool AskRecordCount(int& count)
{
    CRecordCountDialog dlg(DialogOwner());
    if (dlg.exec() != QDialog::Accepted) return false;
    count = dlg.m_nValue;
    return true;
}

bool AskDerivative(int& first, int& second)
{
    CDerivativeDialog dlg(DialogOwner());
    if (dlg.exec() != QDialog::Accepted) return false;
    first = dlg.m_nFirst;
    second = dlg.m_nSecond;
    return true;
}

bool AskPresetName(std::string& name)
{
    CPresetNameDialog dlg(DialogOwner());
    if (dlg.exec() != QDialog::Accepted) return false;
    name = dlg.m_strName;
    return true;
}

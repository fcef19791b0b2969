/*
 * Shows four checkable buttons in an exclusive group with ids 0 to 3, plus OK and exit buttons.
 * OnInitDialog loads m_nMode from processor window 0 or 1, or from the displayed record, depending
 * on g_Frame.m_nModeDialogTarget. It then checks the matching button and saves the captions. Each
 * click rereads the checked id and moves the "√" mark. OK, and any accept, goes through OnOK,
 * which accepts only with a mode in 0..3.
 */
#include "shell/mode_dialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/window_hints.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "shell/fonts.h"

namespace {
const char* const kRadioCaptions[4] = {"【峰-峰】     模式", "【前峰-后谷】 模式",
                                       "【前谷-后峰】 模式", "【切线法】    模式"};
}

CModeDialog::CModeDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CModeDialog"));
    setWindowTitle(QStringLiteral("设置测量模式及参数"));
    // Caption and window menu (its close box is "退出"), no help, minimise or maximise.
    OfferCaptionOnly(*this, Qt::Dialog, true);
    QFont f = g_FontText;
    f.setFamily(SongtiFace());
    f.setPointSize(18);  // template font "宋体" 18, points as the other dialogs take them
    setFont(f);
    setMinimumWidth(340);  // the whole caption

    auto* layout = new QVBoxLayout(this);
    auto* frame = new QGroupBox(this);
    auto* radios = new QVBoxLayout(frame);
    m_group = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(kRadioCaptions[i]), frame);
        b->setObjectName(QStringLiteral("radio%1").arg(1079 + i));
        b->setCheckable(true);
        b->setMinimumHeight(36);
        radios->addWidget(b);
        m_group->addButton(b, i);
    }
    layout->addWidget(frame);
    auto* buttons = new QHBoxLayout;
    m_btnOk = new QPushButton(QStringLiteral("确定"), this);
    m_btnCancel = new QPushButton(QStringLiteral("退出"), this);
    m_btnOk->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);

    connect(m_group, &QButtonGroup::idClicked, this, [this](int) { OnModeClicked(); });
    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// OnInitDialog runs on every call, so each run reloads the mode from its source.
int CModeDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

QAbstractButton* CModeDialog::Radio(int mode) const { return m_group->button(mode); }

void CModeDialog::ToControls()
{
    // An exclusive group cannot show "none chosen": lift it while setting.
    m_group->setExclusive(false);
    for (int i = 0; i < 4; ++i) m_group->button(i)->setChecked(i == m_nMode);
    m_group->setExclusive(true);
}

// checkedId gives -1 when no button is checked, and OnOK treats that as no choice.
void CModeDialog::FromControls() { m_nMode = m_group->checkedId(); }

void CModeDialog::OnInitDialog()
{
    // For any other target, m_nMode keeps its previous value, which is -1 on first use, and no
    // button is checked.
    switch (g_Frame.m_nModeDialogTarget) {
    case 2: m_nMode = g_DisplayRecord.m_Window.mode; break;
    case 0: m_nMode = g_Processor.m_Window[0].mode; break;
    case 1: m_nMode = g_Processor.m_Window[1].mode; break;
    default: break;
    }
    ToControls();
    // The captions must be saved before MarkChoice, which rebuilds every text from this copy.
    // Marking earlier would blank the buttons.
    for (int i = 0; i < 4; ++i) m_strCaptions[i] = m_group->button(i)->text();
    MarkChoice(m_nMode);
    // A template's fixed frame.
    setFixedSize(sizeHint().expandedTo(minimumSize()));
}

void CModeDialog::OnModeClicked()
{
    FromControls();
    MarkChoice(m_nMode);
}

void CModeDialog::MarkChoice(int mode)
{
    // All captions are reset first so only one button carries the mark. A mode outside 0..3 leaves
    // every button unmarked.
    for (int i = 0; i < 4; ++i) m_group->button(i)->setText(m_strCaptions[i]);
    if (mode >= 0 && mode <= 3)
        m_group->button(mode)->setText(QStringLiteral("√") + m_strCaptions[mode]);
}

void CModeDialog::OnOK()
{
    FromControls();
    // Without a choice (nothing selected, or a mode outside 0..3) the dialog closes as
    // "退出": a window must never take mode -1.
    if (m_nMode < 0 || m_nMode > 3) {
        reject();
        return;
    }
    // QDialog::accept is named explicitly, because a plain accept() would reach the override and
    // call OnOK again without end.
    QDialog::accept();
}

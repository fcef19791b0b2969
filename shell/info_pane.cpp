/*
 * Builds the three texts of the information pane from g_Processor, or from g_DisplayRecord in
 * state 3, and shows them in three coloured labels: parameters on the left half, names and
 * measurement on the right half split one quarter to three quarters. The text builders are free
 * functions that a CInfo does not need; its Show methods only copy their result into a label.
 */
#include "shell/info_pane.h"

#include <algorithm>
#include <cstdio>

#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/tables.h"
#include "shell/color_label.h"
#include "shell/fonts.h"
#include "shell/shell_hooks.h"

namespace {
template <typename... Args>
std::string Format(const char* fmt, Args... args)
{
    // Each piece goes through a 1024-byte buffer; snprintf cuts longer output there.
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}
}  // namespace

std::string InfoParameterText()
{
    const CCurveProcessor& p = g_Processor;
    const ParamSet& s = p.m_State == 3 ? g_DisplayRecord.m_Params : p.m_Live;
    std::string t;
    t += Format("[量程：%02d档]", s.range);
    t += Format("                [补偿：%02d档]", s.compensation) + "\n";
    t += Format("[原点电位：%d(mV)]", s.origin) + "\n";
    t += Format("[扫描电压：%d(mV)]", s.scanVoltage) + "\n";
    t += Format("[扫描速率：%d(mV/s)]", s.scanRate) + "\n";
    t += Format("[间隔时间：%d (s)]", s.interval) + "\n";
    t += Format("[测试方法：%s]", MethodName(s.method)) + "\n";
    t += Format("[工作模式：%s]", WorkModeName(s.workMode));
    return t;
}

std::string InfoMeasurementText()
{
    const CCurveProcessor& p = g_Processor;
    if (p.m_State == 3) {
        const CRecord& r = g_DisplayRecord;
        std::string t;
        // The element index is stored from 0 and shown from 1.
        t += Format("测量元素[%lld]-【 %s 】   共计扫描[ %d ]幅\n", (long long)r.m_Element.index + 1,
                    r.m_Element.name.c_str(), r.m_FrameCount);
        t += Format("出峰电位：       %.2f mV\n", r.m_PeakPotential);
        t += Format("峰值：           %.5f %s\n", r.m_PeakValue, r.m_PeakUnit.c_str());
        t += Format("测量模模式： %s", ModeName(r.m_Window.mode));
        t += Format("\n名称编号：%s - %d", r.m_Element.name.c_str(), r.m_Number);
        return t;
    }
    // In dual-peak mode the W1/W2 selection picks the window, otherwise the current element's
    // index; only 0 and 1 are accepted and that window must be evaluated (flag 1), else a one-line
    // status is returned.
    const int e = g_DualPeakMode == 1 ? g_DualPeakSel : p.m_Current.index;
    if (e < 0 || e > 1 || p.m_Window[e].evaluated != 1)
        return p.m_State == 0 ? "等待状态，没有测量信息" : "已经开始扫描，但没有测量信息";
    std::string t;
    // State 0 waits, state 1 shows without recording, and any other live state counts as recording
    // and prints m_RecordedCount.
    if (p.m_State == 0) {
        t += "等待状态.................\n";
        if (g_DualPeakMode == 1)
            t += Format("测量元素%d-【 %s 】\n:", e + 1, p.m_Element[e].name.c_str());
    } else {
        t += Format("测量元素%d-【 %s 】:", e + 1, p.m_Element[e].name.c_str());
        if (p.m_State == 1)
            t += "【示波状态，未记录】\n";
        else
            t += Format("【记录状态，第%d幅】\n", p.m_RecordedCount);
    }
    t += Format("出峰电位：       %.2f mV\n", p.m_PeakPotential[e]);
    t += Format("峰值：           %.5f %s\n", p.m_PeakValue[e], p.m_PeakUnit[e].c_str());
    t += Format("测量模模式： %s", ModeName(p.m_Window[e].mode));
    return t;
}

std::string InfoObjectNamesText()
{
    const CCurveProcessor& p = g_Processor;
    std::string t = Format("[测量对象1：%s]", p.m_Element[0].name.c_str());
    if (p.m_Element[1].enabled == 1)
        t += Format("       [测量对象2：%s]", p.m_Element[1].name.c_str());
    return t;
}

CInfo::CInfo(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CInfo"));
    m_lblParams = new CColorLabel(this);
    m_lblParams->setText(QStringLiteral("信息"));
    m_lblNames = new CColorLabel(this);
    m_lblNames->setText(QStringLiteral("名称"));
    m_lblMeasure = new CColorLabel(this);
    m_lblMeasure->setText(QStringLiteral("测量"));
}

void CInfo::Layout()
{
    // Example: a 400 x 200 pane gives parameters 200 x 200 at the left, names 200 x 50 and
    // measurement 200 x 150 at the right.
    const int w = width(), h = height();
    m_lblParams->setGeometry(0, 0, w / 2, h);
    m_lblNames->setGeometry(w / 2, 0, w / 2, h / 4);
    m_lblMeasure->setGeometry(w / 2, h / 4, w / 2, 3 * h / 4);
}

void CInfo::resizeEvent(QResizeEvent*) { Layout(); }

void CInfo::OnInitialUpdate()
{
    Layout();
    for (CColorLabel* l : {m_lblParams, m_lblNames, m_lblMeasure}) {
        l->SetTextColor(0x0000FFFF);
        l->setFont(g_FontText);
    }
    m_lblParams->SetBkColor(0x00FF0000);
    m_lblNames->SetBkColor(0x00553455);
    m_lblMeasure->SetBkColor(0x00553455);
    ShowParameters();
    ShowObjectNames();
}

void CInfo::ShowParameters() { m_lblParams->setText(QString::fromStdString(InfoParameterText())); }

void CInfo::ShowMeasurement()
{
    m_lblMeasure->setText(QString::fromStdString(InfoMeasurementText()));
}

void CInfo::ShowObjectNames()
{
    // In state 3 the names label keeps its text and the element-switch hook is skipped; the
    // series-label hook runs in every state when installed.
    if (g_Processor.m_State != 3) {
        m_lblNames->setText(QString::fromStdString(InfoObjectNamesText()));
        if (g_ResultPaneReady == 1 && g_ShellHooks.applyElementSwitch)
            g_ShellHooks.applyElementSwitch();
    }
    if (g_ShellHooks.showSeriesLabels) g_ShellHooks.showSeriesLabels();
}

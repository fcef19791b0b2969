// The widgets' default locale is Chinese (China), for Qt's own dialogs; what Varo itself
// writes and shows keeps the C number format whatever that default is.
#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "shell/color_label.h"
#include "shell/curve_pane.h"
#include "shell/info_pane.h"
#include "shell/startup_env.h"
#include "tests/support/model_world.h"

namespace {

// Reads a whole file as raw bytes; binary mode avoids newline translation, and a file that fails
// to open gives an empty string.
std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A working state with decimals and thousands in every kind of number the panes show.
void FillWorld()
{
    // The world is reset first so each call starts from the same state, with one record added to
    // g_Records.
    ResetModelWorld();
    g_Processor.m_Live.origin = -1200;
    g_Processor.m_Live.range = 9;
    g_Processor.m_Live.scanVoltage = 1250;
    g_Processor.m_Element[0] = {1, "镉", 0};
    g_Processor.m_Current = g_Processor.m_Element[0];
    g_Processor.m_Window[0] = {120, 80, 1, 1};
    g_Processor.m_PeakPotential[0] = -1234.567;
    g_Processor.m_PeakValue[0] = 12345.678901;
    g_Processor.m_PeakUnit[0] = "nA";
    g_Processor.m_Series[0][0] = 1234.5;
    g_Processor.m_Series[0][1] = 0.125;
    auto r = std::make_unique<CRecord>();
    r->m_FrameCount = 1;
    r->m_Element = {1, "镉", 0};
    r->m_Params = g_Processor.m_Live;
    r->m_Window = {120, 80, 1, 0};
    r->m_Concentration = 1234.5;
    r->m_PeakValue = 6543.21;
    r->m_PeakPotential = -1001.5;
    r->m_Id = "20261215120000";
    g_Records.push_back(std::move(r));
}

// Collects everything shown or written under one locale so two runs can be compared as a whole.
struct Output {
    std::map<std::string, std::string> files;
    std::string params, measure, names, labels;
    QImage curve;
};

// g_AppDir sends the four saved files into dir. The texts are taken both directly and through a
// CInfo pane's labels, then the curve is drawn and every file in dir is read in, keyed by name.
// Each call gets its own directory so the outputs do not mix.
Output Produce(const std::string& dir)
{
    FillWorld();
    g_AppDir = dir;
    Output o;
    o.params = InfoParameterText();
    o.measure = InfoMeasurementText();
    o.names = InfoObjectNamesText();
    CInfo info;
    info.OnInitialUpdate();
    info.ShowParameters();
    info.ShowMeasurement();
    info.ShowObjectNames();
    for (CColorLabel* l : {info.m_lblParams, info.m_lblMeasure, info.m_lblNames})
        o.labels += l->text().toStdString() + "\n";
    o.curve = ComposeLiveImage(600, 540);
    EXPECT_TRUE(g_Processor.SaveDefaultPreset());
    EXPECT_TRUE(g_Processor.SaveStandardSeries());
    EXPECT_TRUE(g_Processor.SaveWorkFile());
    EXPECT_TRUE(g_Processor.SaveDefaults());
    for (const auto& e : std::filesystem::directory_iterator(dir))
        o.files[e.path().filename().string()] = ReadAll(e.path());
    return o;
}

TEST(WidgetLocale, ChineseDefaultLeavesFilesAndPaneTextsAsInC)
{
    // The current default locale is kept so it can be restored at the end. The C run gives the
    // reference, and its asserts check that the reference itself holds point-decimal numbers.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    QTemporaryDir cDir;
    ASSERT_TRUE(cDir.isValid());
    const Output c = Produce(cDir.path().toStdString());
    ASSERT_GE(c.files.size(), 4u);
    ASSERT_NE(c.measure.find("12345.67890"), std::string::npos) << c.measure;
    ASSERT_NE(c.measure.find("-1234.57"), std::string::npos) << c.measure;

    SetChineseWidgetLocale();
    EXPECT_EQ(QLocale().name(), "zh_CN");
    // The program's default, and one with a decimal comma that any leak would show.
    for (const QLocale& locale : {QLocale(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        const std::string name = locale.name().toStdString();
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const Output o = Produce(dir.path().toStdString());
        EXPECT_EQ(o.params, c.params) << name;
        EXPECT_EQ(o.measure, c.measure) << name;
        EXPECT_EQ(o.names, c.names) << name;
        EXPECT_EQ(o.labels, c.labels) << name;
        // The curve images are compared pixel for pixel and the files byte for byte under the same
        // names.
        EXPECT_TRUE(o.curve == c.curve) << name << ": the axis numbers";
        EXPECT_EQ(o.files, c.files) << name;
    }
    // The locale, the app directory and the world are restored for the tests that follow.
    QLocale::setDefault(before);
    g_AppDir.clear();
    ResetModelWorld();
}

}  // namespace

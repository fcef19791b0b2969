#include "model/tables.h"

#include <cmath>

void RangeToScale(int rangeStep, double& fullScale, Text& unit)
{
    // Only steps 1..23 exist on the instrument; anything else (a damaged file, a range test
    // stepping past the end) is taken as the nearest real step.
    if (rangeStep < 1) rangeStep = 1;
    if (rangeStep > 23) rangeStep = 23;

    static const double kFactor[5] = {0.015, 0.1, 0.06, 0.04, 0.025};
    const int decade = (rangeStep + 1) / 5;
    const int k = (rangeStep + 2) % 5;
    fullScale = std::pow(10.0, 4 - decade) * kFactor[k] * 0.1;
    unit = "μA";
    if (fullScale * 10 < 1) {
        fullScale = fullScale * 1000;
        unit = "nA";
    }
}

const char* const g_MethodNames[4] = {"1:阴极化", "2:阳极化", "3:阴极溶出", "4:阳极溶出"};
const char* const g_WorkModeNames[3] = {"常规", "导数I'", "导数I I'"};
const char* const g_ModeNames[4] = {"“峰-峰”模式", "“前峰-后谷”模式", "“前谷-后峰”模式",
                                    "“切线法”模式"};

const char* MethodName(int method)
{
    return method >= 0 && method < 4 ? g_MethodNames[method] : "";
}

const char* WorkModeName(int workMode)
{
    return workMode >= 0 && workMode < 3 ? g_WorkModeNames[workMode] : "";
}

const char* ModeName(int mode)
{
    return mode >= 0 && mode < 4 ? g_ModeNames[mode] : "";
}

Text g_ConfirmText;
std::vector<int> g_SelectedRows;
std::vector<double> g_RangeTestReadings;

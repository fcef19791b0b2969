#pragma once
// The restart launcher: stop Varo, splash, start Varo again 2 s later. No file is touched.
#include <string>

struct SplashLayout;

SplashLayout SabrelSplashLayout();
std::string SabrelUsage();

class CSabrelApp {
public:
    // The whole run: the modal splash. False: the program ends.
    bool InitInstance();
};

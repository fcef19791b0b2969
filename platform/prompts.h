#pragma once
// Every message box and confirmation goes through here, so command handlers run in tests
// with scripted answers. The shell installs the Qt implementation once the window exists.
#include <deque>
#include <string>
#include <vector>

class PromptService {
public:
    virtual ~PromptService() = default;
    // A message box with one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // The confirmation box: true for OK, false for Cancel.
    virtual bool Confirm(const std::string& text) = 0;
    // A message box with a title of its own (the plain one is titled "Varo").
    virtual void ShowTitledMessage(const std::string& title, const std::string& text) {
        (void)title;
        ShowMessage(text);
    }
    // A notice that does not wait for the operator: the caller goes on at once (an
    // acquisition keeps running while it is up).
    virtual void ShowNonBlocking(const std::string& text) { ShowMessage(text); }
    // A box that tells, with no warning about it (a workbook saved that nothing opened).
    virtual void ShowInformation(const std::string& text) { ShowMessage(text); }
};

// Headless answers: records every text; confirmations take scripted answers (default OK).
class ScriptedPrompts : public PromptService {
public:
    void ShowMessage(const std::string& text) override {
        messages.push_back(text);
        titles.emplace_back();
    }
    void ShowTitledMessage(const std::string& title, const std::string& text) override {
        messages.push_back(text);
        titles.push_back(title);
    }
    void ShowNonBlocking(const std::string& text) override { notices.push_back(text); }
    void ShowInformation(const std::string& text) override { informations.push_back(text); }
    bool Confirm(const std::string& text) override {
        confirmations.push_back(text);
        if (answers.empty()) return defaultAnswer;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<std::string> messages;
    std::vector<std::string> titles;   // per message; empty for the plain box
    std::vector<std::string> notices;  // the non-blocking ones
    std::vector<std::string> informations;
    std::vector<std::string> confirmations;
    std::deque<bool> answers;
    bool defaultAnswer = true;
};

PromptService& Prompts();
void SetPrompts(PromptService* service);  // null restores the headless default

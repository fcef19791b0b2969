#pragma once
// Reading a number typed into a value field: the whole text (blanks around it allowed) must
// be a number of the field's kind within its bounds (both included). On refusal the message
// tells the operator what the field takes.
#include <string>

// An integer field; message is set when the text is refused.
bool ParseIntField(const std::string& text, int lo, int hi, int& value, std::string& message);
// A real field (finite numbers only).
bool ParseDoubleField(const std::string& text, double lo, double hi, double& value,
                      std::string& message);

// The accepted ranges of the value fields.
inline constexpr double kMaxEnteredValue = 999999999.0;      // concentration, peak value
inline constexpr int kMaxSolutionNumber = 2147483647;        // solution number
inline constexpr int kMinRecordCount = 1, kMaxRecordCount = 10;
inline constexpr int kMaxDerivative = 255;

// Shows the message through the prompt service (message box with an OK button).
void ShowFieldMessage(const std::string& message);

// The text a field shows for a value.
std::string IntFieldText(int v);
std::string DoubleFieldText(double v);

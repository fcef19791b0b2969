#pragma once
// The small modal dialogs: the three value-entry dialogs of the result pane and the series,
// the record-count and derivative dialogs, the new-measurement and the preset-name dialogs.
// "确定" closes a dialog only when its fields hold valid values; otherwise the field's
// message is shown (prompt service) and the dialog stays open with the field selected.
#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The window the dialogs without a parent belong to (the main window when there is one).
QWidget* DialogOwner();

// One number in one edit, opening with 0.
class CValueDialog : public QDialog {
    Q_OBJECT
public:
    QLineEdit* Edit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    QLabel* Prompt() const { return m_prompt; }
    void accept() override;

protected:
    CValueDialog(const QString& caption, const QString& prompt, const QString& initial,
                 QWidget* parent);
    // Takes the edit's text into the member; false with the message when refused.
    virtual bool Exchange(std::string& message) = 0;

private:
    QLabel* m_prompt;
    QLineEdit* m_edit;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

class CSetConcentrationDialog : public CValueDialog {
    Q_OBJECT
public:
    explicit CSetConcentrationDialog(QWidget* parent = nullptr);
    double m_dValue = 0;

protected:
    bool Exchange(std::string& message) override;
};

class CSetPeakDialog : public CValueDialog {
    Q_OBJECT
public:
    explicit CSetPeakDialog(QWidget* parent = nullptr);
    double m_dValue = 0;

protected:
    bool Exchange(std::string& message) override;
};

class CSetNumberDialog : public CValueDialog {
    Q_OBJECT
public:
    explicit CSetNumberDialog(QWidget* parent = nullptr);
    int m_nValue = 0;

protected:
    bool Exchange(std::string& message) override;
};

// Scans per recording, 1..10; opens with m_RecordTarget.
class CRecordCountDialog : public CValueDialog {
    Q_OBJECT
public:
    explicit CRecordCountDialog(QWidget* parent = nullptr);
    int m_nValue = 0;

protected:
    bool Exchange(std::string& message) override;
};

// The two derivative parameters, 0..255 each; opens with m_Derivative.
class CDerivativeDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDerivativeDialog(QWidget* parent = nullptr);
    QLineEdit* FirstEdit() const { return m_first; }
    QLineEdit* SecondEdit() const { return m_second; }
    QPushButton* OkButton() const { return m_ok; }
    void accept() override;
    int m_nFirst = 0;
    int m_nSecond = 0;

private:
    QLineEdit* m_first;
    QLineEdit* m_second;
    QPushButton* m_ok;
};

// Names of the measured objects and whether the second element is measured.
class CNewMeasureDialog : public QDialog {
    Q_OBJECT
public:
    explicit CNewMeasureDialog(QWidget* parent = nullptr);
    QLineEdit* Name1Edit() const { return m_edit1; }
    QLineEdit* Name2Edit() const { return m_edit2; }
    QLabel* Name2Label() const { return m_label2; }
    QCheckBox* SecondBox() const { return m_second; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    void accept() override;

    std::string m_strName1 = "-";
    std::string m_strName2 = "-";
    int m_bSecondElement = 0;

private:
    void UpdateFields();
    void ShowSecondRow();
    QLineEdit* m_edit1;
    QLineEdit* m_edit2;
    QLabel* m_label2;
    QCheckBox* m_second;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// The name under which the live set is saved; an empty name is refused.
class CPresetNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit CPresetNameDialog(QWidget* parent = nullptr);
    QLineEdit* NameEdit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    void accept() override;
    std::string m_strName;

private:
    QLineEdit* m_edit;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

inline constexpr const char* kEmptyNameText = "名字不能为空!";

// Modal runs used by the hooks (true after "确定").
bool AskConcentrationValue(double& value);
bool AskPeakValue(double& value);
bool AskNumberValue(int& value);
bool AskRecordCount(int& count);
bool AskDerivative(int& first, int& second);
bool AskPresetName(std::string& name);

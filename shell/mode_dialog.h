#pragma once
// The measurement-mode chooser (template 168): four push-like radios for the four modes, the
// chosen one marked "√". The caller sets g_Frame.m_nModeDialogTarget first and reads m_nMode
// after "确定".
#include <QDialog>
#include <QString>

class QAbstractButton;
class QButtonGroup;
class QPushButton;

class CModeDialog : public QDialog {
    Q_OBJECT
public:
    explicit CModeDialog(QWidget* parent = nullptr);

    // OnInitDialog, then the modal run; QDialog::Accepted only with a mode chosen.
    int DoModal();
    void OnInitDialog();
    void OnModeClicked();
    void MarkChoice(int mode);
    void OnOK();

    QAbstractButton* Radio(int mode) const;
    QPushButton* OkButton() const { return m_btnOk; }
    QPushButton* CancelButton() const { return m_btnCancel; }

    QString m_strCaptions[4];
    int m_nMode = -1;

protected:
    void accept() override { OnOK(); }

private:
    // Dialog data exchange of the radio group with m_nMode.
    void ToControls();
    void FromControls();

    QButtonGroup* m_group;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
};

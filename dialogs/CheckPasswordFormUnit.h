#pragma once
// The administrator password prompt.

#include <QDialog>
#include <memory>

class TSysOption;

namespace Ui {
class TCheckPasswordForm;
}

class TCheckPasswordForm : public QDialog {
    Q_OBJECT
public:
    // The settings that hold the password must outlive the dialog.
    explicit TCheckPasswordForm(TSysOption& settings, QWidget* owner = nullptr);
    ~TCheckPasswordForm() override;

private slots:
    void btnOKClick();

private:
    std::unique_ptr<Ui::TCheckPasswordForm> m_ui;
    TSysOption& m_settings;
};

// Shows the prompt modally; true exactly when the administrator password was
// given. Cancel, Esc or the title bar's close give false.
bool AskAdministratorPassword(TSysOption& settings, QWidget* owner = nullptr);

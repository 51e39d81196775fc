#pragma once
// The administrator password change: the new password typed twice.

#include <QDialog>
#include <memory>

class TSysOption;

namespace Ui {
class TChangePasswordForm;
}

class TChangePasswordForm : public QDialog {
    Q_OBJECT
public:
    // The settings that hold the password must outlive the dialog.
    explicit TChangePasswordForm(TSysOption& settings, QWidget* owner = nullptr);
    ~TChangePasswordForm() override;

private slots:
    void btnOKClick();

private:
    std::unique_ptr<Ui::TChangePasswordForm> m_ui;
    TSysOption& m_settings;
};

// Shows the change dialog modally. The caller has already asked for the
// current password.
void ChangeAdministratorPassword(TSysOption& settings, QWidget* owner = nullptr);

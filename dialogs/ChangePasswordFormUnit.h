#pragma once
// The administrator password change: the new password typed twice.

#include <QDialog>
#include <memory>

namespace Ui {
class TChangePasswordForm;
}

class TChangePasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TChangePasswordForm(QWidget* owner = nullptr);
    ~TChangePasswordForm() override;

private slots:
    void btnOKClick();

private:
    std::unique_ptr<Ui::TChangePasswordForm> m_ui;
};

// Shows the change dialog modally. The caller has already asked for the
// current password.
void ChangeAdministratorPassword(QWidget* owner = nullptr);

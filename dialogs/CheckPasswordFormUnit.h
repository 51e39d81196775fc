#pragma once
// The administrator password prompt.

#include <QDialog>
#include <memory>

namespace Ui {
class TCheckPasswordForm;
}

class TCheckPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TCheckPasswordForm(QWidget* owner = nullptr);
    ~TCheckPasswordForm() override;

private slots:
    void btnOKClick();

private:
    std::unique_ptr<Ui::TCheckPasswordForm> m_ui;
};

// Shows the prompt modally; true exactly when the administrator password was
// given. Cancel, Esc or the title bar's close give false.
bool AskAdministratorPassword(QWidget* owner = nullptr);

/*
 * A modal dialog takes the new administrator password twice and stores it in the settings object
 * it was handed, which it references but does not own. OK runs btnOKClick, which trims both
 * entries with TrimControl and compares them. A mismatch shows an error and keeps the dialog open.
 * A match writes the password inside RunGuarded and then accepts the dialog.
 */
#include "dialogs/ChangePasswordFormUnit.h"
#include "ui_ChangePasswordFormUnit.h"

#include "platform/Conversions.h"
#include "platform/ErrorDisplay.h"
#include "platform/MessageBox.h"
#include "settings/SysOptionUnit.h"

#include <QStyle>

TChangePasswordForm::TChangePasswordForm(TSysOption& settings, QWidget* owner)
    : QDialog(owner), m_ui(new Ui::TChangePasswordForm), m_settings(settings)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_DialogResetButton).pixmap(48, 48));
    connect(m_ui->btnOK, &QPushButton::clicked, this, &TChangePasswordForm::btnOKClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->edtPswd->setFocus();
}

TChangePasswordForm::~TChangePasswordForm() = default;

void TChangePasswordForm::btnOKClick()
{
    // Both entries get the same trim, so the comparison sees exactly the text that SetPassword
    // would store.
    const QString password = TrimControl(m_ui->edtPswd->text());
    if (password != TrimControl(m_ui->edtConfirmPswd->text())) {
        MessageBox::Critical(this, tr("提示"), tr("您两次输入的密码不一致，请重新输入！"));
        return;
    }
    // If SetPassword throws, the rest of the lambda is skipped, so there is no success box and no
    // accept(). The dialog stays open and the exception is left to RunGuarded.
    RunGuarded([&] {
        m_settings.SetPassword(password);
        MessageBox::Information(this, tr("提示"), tr("管理员密码更改成功！"));
        accept();
    });
}

void ChangeAdministratorPassword(TSysOption& settings, QWidget* owner)
{
    TChangePasswordForm form(settings, owner);
    form.exec();
}

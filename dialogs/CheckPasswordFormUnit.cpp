/*
 * A modal prompt checks a typed administrator password against the settings it was handed. OK
 * trims the entry and passes it to CheckPassword. A match accepts the dialog. A mismatch shows an
 * error and puts focus back in the entry, so the user may retry without limit.
 * AskAdministratorPassword turns the dialog's result into a bool.
 */
#include "dialogs/CheckPasswordFormUnit.h"
#include "ui_CheckPasswordFormUnit.h"

#include "platform/Conversions.h"
#include "platform/MessageBox.h"
#include "settings/SysOptionUnit.h"

#include <QStyle>

TCheckPasswordForm::TCheckPasswordForm(TSysOption& settings, QWidget* owner)
    : QDialog(owner), m_ui(new Ui::TCheckPasswordForm), m_settings(settings)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    connect(m_ui->btnOK, &QPushButton::clicked, this, &TCheckPasswordForm::btnOKClick);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->edtPswd->setFocus();
}

TCheckPasswordForm::~TCheckPasswordForm() = default;

void TCheckPasswordForm::btnOKClick()
{
    if (m_settings.CheckPassword(TrimControl(m_ui->edtPswd->text()))) {
        accept();
        return;
    }
    // Refused: the prompt stays open with the entry in place for another try.
    MessageBox::Critical(this, tr("提示"), tr("密码错误 ！"));
    m_ui->edtPswd->setFocus();
}

bool AskAdministratorPassword(TSysOption& settings, QWidget* owner)
{
    TCheckPasswordForm form(settings, owner);
    // Only the accept() in btnOKClick yields Accepted; every other way of closing the dialog
    // yields Rejected.
    return form.exec() == QDialog::Accepted;
}

#include "member/MemberTestFormUnit.h"
#include "ui_MemberTestFormUnit.h"

#include "member/BaseMemberUnit.h"
#include "platform/ErrorDisplay.h"

#include <QGuiApplication>
#include <QScreen>

TMemberTestForm::TMemberTestForm(TBaseMember* device, QWidget* parent)
    : QDialog(parent), m_ui(new Ui::TMemberTestForm), m_device(device)
{
    m_ui->setupUi(this);
    setFixedSize(441, 311);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    m_ui->ChannelCmb->setCurrentIndex(0);
    connect(m_ui->OpenPortBtn, &QPushButton::clicked, this, &TMemberTestForm::OpenPortBtnClick);
    connect(m_ui->ClosePortBtn, &QPushButton::clicked, this, &TMemberTestForm::ClosePortBtnClick);
    connect(m_ui->beepBtn, &QPushButton::clicked, this, &TMemberTestForm::beepBtnClick);
    connect(m_ui->ReadCardBtn, &QPushButton::clicked, this, &TMemberTestForm::ReadCardBtnClick);
    connect(m_ui->WriteCardBtn, &QPushButton::clicked, this, &TMemberTestForm::WriteCardBtnClick);
}

TMemberTestForm::~TMemberTestForm() = default;

int TMemberTestForm::ChannelNumber() const
{
    // The first choice is the hotel's own member card, in whatever language
    // it is shown; anything else (the alliance card, a typed text) is not.
    return m_ui->ChannelCmb->currentText() == m_ui->ChannelCmb->itemText(0) ? -1 : 11;
}

// The main window opens this window only with a device present; the checks
// below keep a click harmless should it be opened without one.

void TMemberTestForm::OpenPortBtnClick()
{
    RunGuarded([this] {
        if (m_device) m_device->Open();
    });
}

void TMemberTestForm::ClosePortBtnClick()
{
    RunGuarded([this] {
        if (m_device) m_device->Close();
    });
}

void TMemberTestForm::beepBtnClick()
{
    RunGuarded([this] {
        if (m_device) m_device->Beep();
    });
}

void TMemberTestForm::ReadCardBtnClick()
{
    RunGuarded([&] {
        if (!m_device) return;
        QString cardNo, password, expireDate, guestName, score;
        m_device->ReadMemberCard(false, cardNo, password, expireDate, guestName, score, ChannelNumber());
        // Both fields show what the device gave, empty included.
        m_ui->CardNoEdit->setText(cardNo);
        m_ui->PasswordEdit->setText(password);
    });
}

void TMemberTestForm::WriteCardBtnClick()
{
    RunGuarded([&] {
        if (!m_device) return;
        m_device->WriteMemberCard(m_ui->CardNoEdit->text(), QString(), QString(), QString(), ChannelNumber());
    });
}

void ShowMemberTestWindow(TBaseMember* device)
{
    TMemberTestForm form(device);
    form.exec();
}

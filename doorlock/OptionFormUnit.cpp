#include "doorlock/OptionFormUnit.h"

#include "ui_OptionFormUnit.h"

#include "platform/ErrorDisplay.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"

#include <mutex>

TOptionForm::TOptionForm(TOption& option, TFifoLock* cardLock, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TOptionForm>()), m_option(option), m_cardLock(cardLock)
{
    m_ui->setupUi(this);
    connect(m_ui->OKBtn, &QPushButton::clicked, this, &TOptionForm::OKBtnClick);
    connect(m_ui->CancelBtn, &QPushButton::clicked, this, &TOptionForm::CancelBtnClick);
    FormCreate();
}

TOptionForm::~TOptionForm() = default;

void TOptionForm::FormCreate()
{
    m_ui->HotelIdEdit->setText(m_option.HotelId);
    // MatchFixedString without MatchCaseSensitive ignores letter case; an
    // unknown port leaves the list showing nothing.
    m_ui->PortNameCmb->setCurrentIndex(m_ui->PortNameCmb->findText(m_option.PortName, Qt::MatchFixedString));
    m_ui->LLockChk->setChecked(m_option.LLock);
}

void TOptionForm::OKBtnClick()
{
    RunGuarded([this] {
        const QString hotelId = m_ui->HotelIdEdit->text();
        const QString portName =
            m_ui->PortNameCmb->currentIndex() >= 0 ? m_ui->PortNameCmb->currentText() : QString();
        const bool lLock = m_ui->LLockChk->isChecked();
        // Apply and save under the card lock, which may wait for queued
        // cards: the window keeps painting meanwhile. The message comes after
        // releasing it: cards must not wait for the operator's click.
        RunWhileWaiting([&] {
            std::unique_lock<TFifoLock> guard;
            if (m_cardLock) guard = std::unique_lock<TFifoLock>(*m_cardLock);
            m_option.HotelId = hotelId;
            m_option.PortName = portName;
            m_option.LLock = lLock;
            m_option.Save();
        });
        MessageBox::Information(this, tr("提示"), tr("请重新启动程序,以启用设置的参数！"));
    });
    // The OK button carries the OK result, also after a failed save.
    accept();
}

void TOptionForm::CancelBtnClick()
{
    reject();
}

void ShowOptionForm(TOption& option, TFifoLock& cardLock)
{
    TOptionForm form(option, &cardLock);
    form.exec();
}

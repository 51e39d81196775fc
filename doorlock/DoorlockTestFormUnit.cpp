#include "doorlock/DoorlockTestFormUnit.h"

#include "ui_DoorlockTestFormUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/IssueRecordsUnit.h"
#include "platform/Clock.h"
#include "platform/Conversions.h"
#include "platform/DateTime.h"
#include "platform/ErrorDisplay.h"
#include "platform/WaitCursor.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <QPushButton>

namespace {

const QString TestGuestName = QStringLiteral("Test");

} // namespace

TDoorlockTestForm::TDoorlockTestForm(const TDoorlockContext& context, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TDoorlockTestForm>()), m_context(context)
{
    m_ui->setupUi(this);
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // No button answers the Enter key: a key press in an edit must not open
    // the port or write a card.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
    }
    connect(m_ui->OpenPortBtn, &QPushButton::clicked, this, &TDoorlockTestForm::OpenPortBtnClick);
    connect(m_ui->ClosePortBtn, &QPushButton::clicked, this, &TDoorlockTestForm::ClosePortBtnClick);
    connect(m_ui->beepBtn, &QPushButton::clicked, this, &TDoorlockTestForm::beepBtnClick);
    connect(m_ui->WriteCardBtn, &QPushButton::clicked, this, &TDoorlockTestForm::WriteCardBtnClick);
    connect(m_ui->ReadCardBtn, &QPushButton::clicked, this, &TDoorlockTestForm::ReadCardBtnClick);
    connect(m_ui->EraseCardBtn, &QPushButton::clicked, this, &TDoorlockTestForm::EraseCardBtnClick);
    FormCreate();
}

TDoorlockTestForm::~TDoorlockTestForm() = default;

void TDoorlockTestForm::FormCreate()
{
    const TDateTime now = Clock::Now();
    const QString format = QStringLiteral("yyyy-mm-dd hh") + FormatSettings().TimeSeparator + QStringLiteral("nn")
        + FormatSettings().TimeSeparator + QStringLiteral("ss");
    m_ui->CheckInDateTimeTxt->setText(FormatDateTime(format, now - 1.0 / 24));
    m_ui->CheckOutDateTimeTxt->setText(FormatDateTime(format, now + 2));
}

// The window shows no result of its own: the driver's log line says how
// each operation went, and a fault of the settings reaches the error box.
void TDoorlockTestForm::OpenPortBtnClick()
{
    RunGuarded([this] {
        RunWhileWaiting([this] {
            if (m_context.Doorlock) (void)m_context.Doorlock->Open();
        });
    });
}

void TDoorlockTestForm::ClosePortBtnClick()
{
    RunGuarded([this] {
        RunWhileWaiting([this] {
            if (m_context.Doorlock) (void)m_context.Doorlock->Close();
        });
    });
}

void TDoorlockTestForm::beepBtnClick()
{
    RunGuarded([this] {
        RunWhileWaiting([this] {
            if (m_context.Doorlock) m_context.Doorlock->Beep();
        });
    });
}

void TDoorlockTestForm::EraseCardBtnClick()
{
    RunGuarded([this] {
        RunWhileWaiting([this] {
            if (m_context.Doorlock) (void)m_context.Doorlock->EraseCard();
        });
    });
}

void TDoorlockTestForm::ReadCardBtnClick()
{
    RunGuarded([this] {
        qint64 cardNo = 0;
        RunWhileWaiting([this, &cardNo] {
            if (m_context.Doorlock) (void)m_context.Doorlock->ReadCard(cardNo);
        });
        // A failed read shows 0: the driver leaves the number alone then.
        m_ui->CardNoTxt->setText(QString::number(cardNo));
    });
}

void TDoorlockTestForm::WriteCardBtnClick()
{
    RunGuarded([this] {
        // Every text is taken and converted before the driver or the store
        // is called, so a mistyped time changes nothing.
        TCardRequest card;
        card.BuildingCode = m_ui->RoomBuildingCodeTxt->text();
        card.FloorCode = m_ui->RoomFloorCodeTxt->text();
        card.RoomNo = m_ui->RoomNoTxt->text();
        card.GuestName = TestGuestName;
        card.CheckIn = StrToDateTime(m_ui->CheckInDateTimeTxt->text());
        card.CheckOut = StrToDateTime(m_ui->CheckOutDateTimeTxt->text());
        card.IsCopy = m_ui->IsCopyCheckBox->isChecked();

        // The card may queue behind PMS cards, each holding the encoder for
        // its read-back wait: the window keeps painting meanwhile.
        // Unlike a request, the typed check-in is used unshifted.
        RunWhileWaiting([this, &card] {
            qint64 cardNo = 0;
            (void)IssueCardKeepingRecords(m_context, card, cardNo);
        });
    });
}

void ShowDoorlockTestWindow(const TDoorlockContext& context)
{
    TDoorlockTestForm form(context);
    form.exec();
}

#include "bench/Unit1.h"

#include "bench/Unit2.h"
#include "platform/Clock.h"
#include "platform/Conversions.h"
#include "platform/DateTime.h"
#include "platform/ErrorDisplay.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/WaitCursor.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <cstring>

// CARDBENCH_SAMPLE_HOTEL_ID and CARDBENCH_RESET_HOTEL_ID, the two sample
// hotel identifiers, are fixed by the build (bench/CMakeLists.txt).

namespace {

// Characters first to last (1-based) of a text; a shorter text gives what
// it has there, possibly nothing.
QString Chars(const QString& text, int first, int last)
{
    return text.mid(first - 1, last - first + 1);
}

QString Digits(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Copies a text of digits into a fixed, zero-filled buffer for the encoder.
template <std::size_t N>
void FillBuffer(char (&buffer)[N], const QString& text)
{
    std::memset(buffer, 0, N);
    const QByteArray bytes = text.toLatin1();
    std::memcpy(buffer, bytes.constData(), std::min<std::size_t>(std::size_t(bytes.size()), N - 1));
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::TForm1>())
{
    m_ui->setupUi(this);
    m_ui->Edit7->setText(QStringLiteral(CARDBENCH_SAMPLE_HOTEL_ID));

    connect(m_ui->Button1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button1Click(); }); });
    connect(m_ui->Button2, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button2Click(); }); });
    connect(m_ui->Button3, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button3Click(); }); });
    connect(m_ui->Button4, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button4Click(); }); });
    connect(m_ui->Button5, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button5Click(); }); });
    connect(m_ui->Button6, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button6Click(); }); });

    RunGuarded([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    const QDate today = ToQDateTime(Clock::Now()).date();
    m_ui->DateTimePicker1->setDate(today.addDays(1));
    m_ui->DateTimePicker2->setTime(QTime(12, 30));
    OpenPort(); // a closed port shows up as failed writes and reads
}

void TForm1::ShowRefusal(const QString& text)
{
    MessageBox::Critical(this, tr("错误"), text);
}

void TForm1::ShowConfirmation(const QString& text)
{
    MessageBox::Information(this, tr("提示"), text);
}

// The card is judged by reading it back once the encoder has finished; the
// window is held meanwhile, with a wait cursor.
void TForm1::WaitForReadBack()
{
    TWaitCursor waitCursor;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // let the cursor show
    QThread::msleep(static_cast<unsigned long>(m_readBackWaitMs));
}

void TForm1::Button1Click()
{
    const unsigned char deadbolt = m_ui->CheckBox1->isChecked() ? 128 : 0;

    const int building = StrToInt(m_ui->Edit4->text());
    const int floor = StrToInt(m_ui->Edit2->text());
    const int agent = StrToInt(m_ui->Edit1->text());
    const int room = StrToInt(m_ui->Edit3->text());

    if (building < 0 || building > 15) {
        ShowRefusal(tr("楼栋号不在范围内"));
        return;
    }
    if (floor < 0 || floor > 127) {
        ShowRefusal(tr("楼层号不在范围内"));
        return;
    }
    if (agent < 0 || agent > 127) {
        ShowRefusal(tr("代理商代号不在范围内"));
        return;
    }
    if (room < 0 || room > 127) {
        ShowRefusal(tr("房间号不在范围内"));
        return;
    }

    const int hotel = StrToInt(m_ui->Edit7->text());
    const int guest = StrToInt(m_ui->Edit5->text());

    // End time: yymmddhhnn of the check-out, its year counted from 2009 on
    // the card (00 to 15), so the tool serves check-outs of 2009 to 2024.
    const QDate endDate = m_ui->DateTimePicker1->date();
    const QTime endClock = m_ui->DateTimePicker2->time();
    const TDateTime checkOut =
        EncodeDateTime(endDate.year(), endDate.month(), endDate.day(), endClock.hour(), endClock.minute());
    const QString endText = FormatDateTime(QStringLiteral("yymmddhhnn"), checkOut);
    const int endYear = endText.left(2).toInt() - 9;
    if (endYear < 0) {
        ShowRefusal(tr("时间不对"));
        return;
    }
    if (endYear > 15) {
        ShowRefusal(tr("时间过期"));
        return;
    }
    char endTime[11];
    FillBuffer(endTime, Digits(endYear, 2) + endText.mid(2));

    char lockNo[9];
    FillBuffer(lockNo, Digits(building, 2) + Digits(floor, 3) + Digits(room, 3));

    // Start time: the present nine years back, which is the same year count.
    const QString startText = FormatDateTime(QStringLiteral("yymmddhhnn"), YearsBack(Clock::Now(), 9));
    if (startText.left(2).toInt() >= 16) {
        ShowRefusal(tr("时间过期"));
        return;
    }
    char startTime[11];
    FillBuffer(startTime, startText);

    char cardData[41] = {};
    RoomCard(hotel, agent % 16, 201, agent, 0, startTime, endTime, lockNo, static_cast<unsigned char>(room & 0xFF),
             deadbolt, static_cast<unsigned char>(guest & 0xFF), cardData);

    WaitForReadBack();

    const QString written = FromAnsiBuffer(cardData, sizeof cardData).left(32);

    char readText[73] = {};
    ReadCard(readText);
    const QString text = FromAnsiBuffer(readText, sizeof readText);
    m_ui->Edit6->setText(text);

    // A write that handed back no whole block was not made, even when the
    // read-back is just as empty.
    if (written.size() != 32 || Chars(text, 7, 38) != written) {
        ShowRefusal(tr("发卡失败"));
        return;
    }
    Buzzer();
    ShowConfirmation(tr("发卡成功！"));
}

void TForm1::Button2Click()
{
    m_ui->Edit1->setText(QStringLiteral("125"));
    m_ui->Edit4->setText(QStringLiteral("10"));
    m_ui->Edit2->setText(QStringLiteral("88"));
    m_ui->Edit3->setText(QStringLiteral("66"));
    m_ui->Edit5->setText(QStringLiteral("0"));
    m_ui->Edit7->setText(QStringLiteral(CARDBENCH_RESET_HOTEL_ID));
}

void TForm1::Button3Click()
{
    char text[151] = {};
    if (ReadCardData(text) == 1) {
        MessageBox::Information(this, tr("恭喜"), FromAnsiBuffer(text, sizeof text));
    } else {
        MessageBox::Critical(this, tr("提示"), tr("读卡失败此卡不是宾卡"));
    }
}

void TForm1::Button4Click()
{
    close(); // the last window: the program ends with it
}

void TForm1::Button5Click()
{
    Buzzer();
}

void TForm1::Button6Click()
{
    const int agent = StrToInt(m_ui->Edit1->text());

    char readText[73] = {};
    ReadCard(readText);
    const QString text = FromAnsiBuffer(readText, sizeof readText);

    // The card number must read as hexadecimal; its value is not needed.
    StrToInt(QStringLiteral("$") + Chars(text, 15, 20));

    if (Chars(text, 5, 6) != QStringLiteral("01")) {
        ShowRefusal(tr("发卡器中没有有效的卡"));
        return;
    }

    char cancelText[41] = {};
    std::memset(cancelText, ' ', 36);
    LogoutCard(2, agent % 16, cancelText);

    WaitForReadBack();

    const QString cancelBlock = Chars(FromAnsiBuffer(cancelText, sizeof cancelText), 6, 32);

    char againText[73] = {};
    ReadCard(againText);
    const QString readBlock = Chars(FromAnsiBuffer(againText, sizeof againText), 12, 38);

    if (cancelBlock != readBlock) {
        ShowRefusal(tr("注销卡片失败"));
        return;
    }
    Buzzer();
    ShowConfirmation(tr("注销卡片成功！"));
}

#include "doorlock/KeystelUnit.h"

#include "platform/Clock.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/TextCodec.h"

#include "encoder-sim/include/RFL32.h"
#include "encoder-sim/include/V9RFL32.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr int GuestCardKind = 201;
constexpr int Agent = 1;
constexpr qint64 CounterModulus = 16777214;
// A read-back that fails is tried this many times in all, this far apart.
constexpr int ReadBackTries = 5;
constexpr std::chrono::milliseconds ReadBackRetryPause(300);

// The encoder's card time "YYMMDDhhnn": the calendar date of `date`, the
// time of day of `time`, and the year written as year - 2009. Month and day
// are kept as they are, so 29 February stays 29 February. False when the
// year cannot be written in two digits (before 2009 or after 2108).
bool CardTimeText(TDateTime date, TDateTime time, char (&text)[11])
{
    const TDateTimeParts d = DecodeDateTime(date);
    const TDateTimeParts t = DecodeDateTime(time);
    const int yy = d.Year - 2009;
    if (yy < 0 || yy > 99) {
        return false;
    }
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d", yy, d.Month, d.Day, t.Hour, t.Minute);
    return true;
}

// The card number in `hexDigits`: 8 hexadecimal digits read as a 32-bit
// two's-complement value and widened with its sign. Logs the outcome of the
// operation ("发卡", "读卡"): its success with the number, or its failure with
// the conversion error, the card number then being left alone.
TResult TakeCardNumber(TLogFile& log, const QString& operation, const QString& hexDigits, qint64& cardNo)
{
    try {
        cardNo = StrToInt(QStringLiteral("$") + hexDigits);
    } catch (const EConvertError& e) {
        const QString line = operation + QStringLiteral("失败,") + e.Message();
        log.WriteLine(line);
        return TResult::Failed(line);
    }
    log.WriteLine(operation + QStringLiteral("成功,卡号为:") + QString::number(cardNo));
    return TResult::Done();
}

// The encoder's lock number: the room's three codes joined, 1 to 32 ASCII
// digits. Anything else is refused before it reaches the library, whose
// buffer for it is of fixed size.
bool IsLockNumber(const QString& text)
{
    if (text.isEmpty() || text.size() > 32) return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

} // namespace

TKeystel::TKeystel(TOption& option, TLogFile& log, std::chrono::milliseconds readBackWait, TEncoderHealth* health)
    : m_option(option), m_log(log), m_readBackWait(readBackWait), m_health(health)
{
}

TResult TKeystel::Fail(const QString& line, bool fromEncoder)
{
    m_log.WriteLine(line);
    TResult result = TResult::Failed(line);
    if (fromEncoder && m_health) m_health->NoteOperation(result);
    return result;
}

void TKeystel::ShowOptions()
{
    if (m_optionsDialog) m_optionsDialog(m_option, m_cardLock);
}

void TKeystel::BeginStop()
{
    m_cardLock.Stop();
}

TResult TKeystel::Open()
{
    // The stop has begun: the encoder is left as it is.
    if (!m_cardLock.LockUnlessStopped()) return TResult::Failed(QStringLiteral("程序正在停止"));
    std::lock_guard<TFifoLock> guard(m_cardLock, std::adopt_lock);

    TResult result = TResult::Done();
    if (::OpenPort() != 0) {
        result = Fail(QStringLiteral("端口打开失败"));
    } else {
        m_log.WriteLine(QStringLiteral("端口打开成功"));
    }
    if (m_health) m_health->NoteOpen(result);
    if (result) Buzz();
    return result;
}

void TKeystel::Beep()
{
    if (!m_cardLock.LockUnlessStopped()) return;
    std::lock_guard<TFifoLock> guard(m_cardLock, std::adopt_lock);
    Buzz();
}

void TKeystel::Buzz()
{
    ::Buzzer();
}

TResult TKeystel::Close()
{
    // Nothing to release: every library call stands on its own. The last
    // card's note, kept until now in place of a sync of its own, is closed:
    // a program that ended this way was not cut short in a card. (Also
    // after the stop has begun; a card still under way ends first.)
    std::lock_guard<TFifoLock> guard(m_cardLock);
    CloseCardNoteLocked();
    return TResult::Done();
}

qint64 TKeystel::NextCardNo(const QString& note)
{
    m_option.CurrentCardNo = (m_option.CurrentCardNo + 1) % CounterModulus;
    // One rewrite of the settings file, one sync, for the counter and the
    // note. The note of the card before is replaced: that card was judged
    // and its record kept before this one had its turn.
    const QString noteBefore = m_option.CardInProgress;
    m_option.CardInProgress = note;
    try {
        m_option.Save();
    } catch (...) {
        m_option.CardInProgress = noteBefore;
        throw;
    }
    return m_option.CurrentCardNo;
}

void TKeystel::CloseCardNoteLocked()
{
    if (m_option.CardInProgress.isEmpty()) return;
    m_option.CardInProgress.clear();
    try {
        m_option.Save();
    } catch (const EWriteError& e) {
        // Left open, the note makes the next start ask after a finished card.
        m_log.WriteLine(QStringLiteral("未能清除发卡中记录:") + e.Message());
    }
}

QString TKeystel::CardNoteLeftOpen()
{
    if (!m_cardLock.LockUnlessStopped()) return QString();
    std::lock_guard<TFifoLock> guard(m_cardLock, std::adopt_lock);
    return m_option.CardInProgress;
}

void TKeystel::CloseCardNote()
{
    if (!m_cardLock.LockUnlessStopped()) return;
    std::lock_guard<TFifoLock> guard(m_cardLock, std::adopt_lock);
    CloseCardNoteLocked();
}

TResult TKeystel::CardOnEncoder(qint64& CardNo)
{
    // Asked at start, in silence: the caller's warning says what was found.
    if (!m_cardLock.LockUnlessStopped()) return TResult::Failed(QStringLiteral("程序正在停止"));
    std::lock_guard<TFifoLock> guard(m_cardLock, std::adopt_lock);
    char buffer[73] = {};
    const short result = ::ReadCard(buffer);
    if (result != 0) return TResult::Failed(QStringLiteral("读卡失败") + QString::number(static_cast<quint16>(result)));
    const QString text = FromAnsiBuffer(buffer, sizeof buffer);
    int number = 0;
    if (text.mid(4, 2) != QLatin1String("01") || !TryStrToInt(QStringLiteral("$") + text.mid(24, 8), number)) {
        return TResult::Failed(QStringLiteral("发卡器上没有可读的卡"));
    }
    CardNo = number;
    return TResult::Done();
}

TResult TKeystel::IssueCard(const QString& RegisterId, const QString& RoomBuildingCode, const QString& RoomFloorCode,
                         const QString& RoomNo, const QString& GuestName, TDateTime BeginDate, TDateTime BeginTime,
                         TDateTime EndDate, TDateTime EndTime, bool IsCopy, qint64& CardNo)
{
    return IssueCardFor(TCardCaller{}, RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName, BeginDate,
                        BeginTime, EndDate, EndTime, IsCopy, CardNo);
}

TResult TKeystel::IssueCardFor(const TCardCaller& caller, const QString& RegisterId, const QString& RoomBuildingCode,
                            const QString& RoomFloorCode, const QString& RoomNo, const QString& GuestName,
                            TDateTime BeginDate, TDateTime BeginTime, TDateTime EndDate, TDateTime EndTime,
                            bool IsCopy, qint64& CardNo)
{
    // The card starts now; the stay's own start and the other facts of the
    // stay do not go onto this encoder's cards.
    (void)RegisterId, (void)GuestName, (void)BeginDate, (void)BeginTime, (void)IsCopy;

    const auto deadline = caller.MaxWait.count() > 0 ? std::chrono::steady_clock::now() + caller.MaxWait
                                                     : std::chrono::steady_clock::time_point::max();
    switch (m_cardLock.LockUnlessStoppedBy(deadline)) {
    case TFifoLock::TTurn::Taken:
        break;
    case TFifoLock::TTurn::Stopped:
        return Fail(QStringLiteral("程序正在停止,未发卡"));
    case TFifoLock::TTurn::TimedOut:
        return Fail(QStringLiteral("等待发卡器超过%1秒,未发卡:房间%2(累计放弃%3次)")
                        .arg(std::chrono::ceil<std::chrono::seconds>(caller.MaxWait).count())
                        .arg(RoomNo)
                        .arg(++m_abandonedCards));
    }
    std::lock_guard<TFifoLock> guard(m_cardLock, std::adopt_lock);
    // A PMS that gave up while its request waited would never learn of this
    // card: it would be written for nobody.
    if (caller.Gone && caller.Gone()) {
        return Fail(QStringLiteral("请求方已断开连接,放弃发卡:房间%1(累计放弃%2次)").arg(RoomNo).arg(++m_abandonedCards));
    }

    const int hotel = StrToInt(m_option.HotelId);
    // A request the encoder cannot take is refused before the counter moves:
    // no card is written for it, so it uses up no card number.
    const QString lockText = RoomBuildingCode + RoomFloorCode + RoomNo;
    if (!IsLockNumber(lockText)) return Fail(QStringLiteral("发卡失败,锁号须为1到32位数字:") + lockText);
    int roomNumber = 0;
    if (!TryStrToInt(RoomNo, roomNumber)) return Fail(QStringLiteral("发卡失败,房间号不是整数:") + RoomNo);
    const QString note = caller.Note ? caller.Note() : QString();
    const int cardIndex = int(NextCardNo(note) % 16);
    const TResult issued = WriteCard(hotel, cardIndex, lockText, roomNumber, EndDate, EndTime, CardNo);
    // The record is kept before the next card's turn; without one the note
    // is closed here (the card's second sync, in place of the record's).
    const bool recorded = caller.Judged && caller.Judged(issued.Ok());
    if (!note.isEmpty() && !recorded) CloseCardNoteLocked();
    return issued;
}

TResult TKeystel::WriteCard(int hotel, int cardIndex, const QString& lockText, int roomNumber, TDateTime EndDate,
                         TDateTime EndTime, qint64& CardNo)
{
    char startTime[11] = {};
    char endTime[11] = {};
    const TDateTime now = Clock::Now();
    if (!CardTimeText(now, now, startTime)) {
        return Fail(QStringLiteral("发卡失败,时间超出范围:") + FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), now));
    }
    if (!CardTimeText(EndDate, EndTime, endTime)) {
        return Fail(QStringLiteral("发卡失败,时间超出范围:") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), EndDate)
                    + FormatDateTime(QStringLiteral(" hh:nn"), EndTime));
    }

    const auto room = static_cast<unsigned char>(roomNumber & 0xFF);
    const QByteArray lockNo = lockText.toLatin1();
    const unsigned char deadbolt = m_option.LLock ? 1 : 0;

    char cardData[129] = {};
    const short result = ::RoomCard(hotel, cardIndex, GuestCardKind, Agent, 0, startTime, endTime,
                                    lockNo.constData(), room, deadbolt, 0, cardData);

    // The encoder's result is no proof: the card is judged by reading it back.
    std::this_thread::sleep_for(m_readBackWait);
    const QString writtenBlock = FromAnsiBuffer(cardData, sizeof cardData).left(32);
    char readText[73] = {};
    const bool read = ReadBack(readText);
    const QString readBlock = FromAnsiBuffer(readText, sizeof readText).mid(6, 32);

    // An empty block wrote nothing, even when the read-back is empty too.
    if (writtenBlock.isEmpty() || readBlock != writtenBlock) {
        if (!read && !writtenBlock.isEmpty()) {
            // The card may lie written on the encoder: say which one it is.
            m_log.WriteLine(QStringLiteral("发卡后读卡核对%1次均失败,无法确认卡片是否写入,卡号:%2")
                                .arg(ReadBackTries)
                                .arg(StrToIntDef(QStringLiteral("$") + writtenBlock.mid(18, 8), 0)));
        }
        return Fail(QStringLiteral("发卡失败") + QString::number(result), true);
    }

    Buzz();
    return TakeCardNumber(m_log, QStringLiteral("发卡"), writtenBlock.mid(18, 8), CardNo);
}

bool TKeystel::ReadBack(char (&text)[73])
{
    for (int attempt = 1;; ++attempt) {
        std::memset(text, 0, sizeof text);
        const short result = ::ReadCard(text);
        if (result == 0) return true;
        if (attempt == ReadBackTries) return false;
        m_log.WriteLine(QStringLiteral("发卡后读卡核对失败%1,重试").arg(result));
        std::this_thread::sleep_for(ReadBackRetryPause);
    }
}

TResult TKeystel::ReadCard(qint64& CardNo)
{
    if (!m_cardLock.LockUnlessStopped()) return Fail(QStringLiteral("程序正在停止,未读卡"));
    std::lock_guard<TFifoLock> guard(m_cardLock, std::adopt_lock);

    char buffer[129] = {};
    const short result = ::ReadCard(buffer);
    const QString text = FromAnsiBuffer(buffer, sizeof buffer);
    if (result != 0) {
        const TResult failed = Fail(QStringLiteral("读卡失败") + QString::number(static_cast<quint16>(result)), true);
        // What the encoder left where the number would be, for whoever reads the log.
        m_log.WriteLine(text.mid(24, 8));
        return failed;
    }

    Buzz();
    return TakeCardNumber(m_log, QStringLiteral("读卡"), text.mid(24, 8), CardNo);
}

TResult TKeystel::EraseCard()
{
    if (!m_cardLock.LockUnlessStopped()) return Fail(QStringLiteral("程序正在停止,未注销卡"));
    std::lock_guard<TFifoLock> guard(m_cardLock, std::adopt_lock);

    const int hotel = StrToInt(m_option.HotelId);
    char buffer[132] = {};
    if (::LogoutCard(hotel, 0, buffer) != 0) return Fail(QStringLiteral("注销卡失败"), true);
    m_log.WriteLine(QStringLiteral("注销卡成功"));
    Buzz();
    return TResult::Done();
}

#include "doorlock/IssueRecordsUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "platform/Clock.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The note's texts from the PMS are kept to this many characters: the
// settings file gives at most 2047 bytes of a value back.
constexpr int NoteTextChars = 100;

// The request settings the card is issued under: the ones its request
// took, or those in force now.
std::shared_ptr<const TRequestSettings> SettingsFor(const TDoorlockContext& context, const TCardRequest& card)
{
    if (card.Settings) return card.Settings;
    if (context.SysOption) return context.SysOption->InForce();
    return std::make_shared<const TRequestSettings>();
}

TDateTime ShiftedNow(const TRequestSettings& settings)
{
    return ShiftMinutes(Clock::Now(), -qint64(settings.DelayMinutes));
}

TDateTime CardStartTime(const TDoorlockContext& context, const TRequestSettings& settings, const TCardRequest& card)
{
    if (!settings.UseNativeDoorlockDb) {
        return card.CheckIn;
    }
    if (!card.IsCopy || !context.Store) {
        return ShiftedNow(settings);
    }
    // A time that cannot be read now (the store has logged why) counts as none.
    TDateTime startTime = context.Store->GetLastCheckInTime(card.RoomKey()).ValueOr(0);
    if (startTime == 0) {
        startTime = ShiftedNow(settings);
        context.Store->InsertRoom(card.RoomKey(), startTime);
    }
    return startTime;
}

// True when the card's record was written (or kept pending). A write that
// fails has been logged by the store.
bool KeepIssueRecords(const TDoorlockContext& context, const TRequestSettings& settings, const TCardRequest& card,
                      TDateTime startTime, bool issued, qint64 cardNo)
{
    if (!context.Store) {
        return false;
    }
    if (issued && settings.UseNativeDoorlockDb && !card.IsCopy) {
        context.Store->UpdateLastCheckInTime(card.RoomKey(), startTime);
    }
    if (!settings.SaveDoorlockRecord) {
        return false;
    }
    return context.Store
        ->InsertIssueCardRecord(card.RegisterId, QString::number(cardNo), card.RoomKey(), 1, startTime, card.CheckIn,
                                card.CheckOut, card.IsCopy, card.GuestName, Clock::Now())
        .Ok();
}

// The card's note: its record as far as it is known before the encoder is
// touched, and when the note was made. One line of ASCII (the settings
// file is GBK): JSON, other characters escaped as JSON allows.
QString CardNote(const TCardRequest& card, TDateTime startTime)
{
    const QJsonObject note{{QStringLiteral("At"), ToIsoText(Clock::Now())},
                           {QStringLiteral("RegisterId"), card.RegisterId.left(NoteTextChars)},
                           {QStringLiteral("RoomNo"), card.RoomKey()},
                           {QStringLiteral("LastCheckInTime"), ToIsoText(startTime)},
                           {QStringLiteral("CheckInTime"), ToIsoText(card.CheckIn)},
                           {QStringLiteral("CheckOutTime"), ToIsoText(card.CheckOut)},
                           {QStringLiteral("IsCopy"), card.IsCopy},
                           {QStringLiteral("GuestName"), card.GuestName.left(NoteTextChars)}};
    QString text;
    for (const QChar c : QString::fromUtf8(QJsonDocument(note).toJson(QJsonDocument::Compact))) {
        if (c.unicode() < 0x80) text += c;
        else text += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return text;
}

TDateTime NoteTime(const QJsonObject& note, const char* name)
{
    TDateTime value = 0;
    FromIsoText(note.value(QLatin1String(name)).toString(), value);
    return value;
}

} // namespace

TResult IssueCardKeepingRecords(const TDoorlockContext& context, const TCardRequest& card, qint64& cardNo)
{
    const std::shared_ptr<const TRequestSettings> settings = SettingsFor(context, card);
    const TDateTime startTime = CardStartTime(context, *settings, card);
    // A driver that keeps notes keeps the records while it holds the
    // encoder; otherwise (no turn came, or a driver without notes) they are
    // kept here.
    bool kept = false;
    TCardCaller caller = card.Caller;
    caller.Note = [&card, startTime] { return CardNote(card, startTime); };
    caller.Judged = [&](bool issued) {
        kept = true;
        return KeepIssueRecords(context, *settings, card, startTime, issued, cardNo);
    };
    const TResult issued = context.Doorlock
        ? context.Doorlock->IssueCardFor(caller, card.RegisterId, card.BuildingCode, card.FloorCode, card.RoomNo,
                                         card.GuestName, startTime, startTime, card.CheckOut, card.CheckOut, card.IsCopy,
                                         cardNo)
        : TResult::Failed(QStringLiteral("no encoder driver"));
    if (!kept) KeepIssueRecords(context, *settings, card, startTime, issued.Ok(), cardNo);
    return issued;
}

void RecordCardLeftOpen(const TDoorlockContext& context, TBaseDoorlock& driver)
{
    const QString text = driver.CardNoteLeftOpen();
    if (text.isEmpty()) return;
    const QJsonObject note = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString roomNo = note.value(QStringLiteral("RoomNo")).toString();
    if (roomNo.isEmpty()) {
        ReportProblem(context.Log, TLinePriority::Warning,
                      QStringLiteral("Option.ini 中的发卡中记录无法读取,已清除: ") + text);
        driver.CloseCardNote();
        return;
    }
    const TDateTime lastCheckIn = NoteTime(note, "LastCheckInTime");
    const TDateTime checkIn = NoteTime(note, "CheckInTime");
    const TDateTime checkOut = NoteTime(note, "CheckOutTime");
    const bool isCopy = note.value(QStringLiteral("IsCopy")).toBool();
    // A card whose record was kept ended as it should; only the note was
    // left, to be replaced by the next card's.
    if (context.Store
        && context.Store->HasIssueCardRecordSince(roomNo, lastCheckIn, checkIn, checkOut, isCopy, NoteTime(note, "At"))
               .ValueOr(false)) {
        driver.CloseCardNote();
        return;
    }
    qint64 cardNo = 0;
    const bool onEncoder = driver.CardOnEncoder(cardNo).Ok();
    // The warning says a record was added only when the store took it.
    const bool record = context.Store && context.SysOption && context.SysOption->InForce()->SaveDoorlockRecord
        && context.Store
               ->InsertIssueCardRecord(note.value(QStringLiteral("RegisterId")).toString(), QString::number(cardNo),
                                       roomNo, 1, lastCheckIn, checkIn, checkOut, isCopy,
                                       note.value(QStringLiteral("GuestName")).toString(), Clock::Now())
               .Ok();
    ReportProblem(context.Log, TLinePriority::Warning,
                  QStringLiteral("上次运行在发卡途中中断:房间%1的卡可能已写入,卡号:%2%3;%4。该卡如不应使用,请注销")
                      .arg(roomNo)
                      .arg(cardNo)
                      .arg(onEncoder ? QStringLiteral("(发卡器上的卡)") : QStringLiteral("(发卡器上没有可读的卡,卡号不明)"))
                      .arg(record ? QStringLiteral("已补记发卡记录") : QStringLiteral("未保存发卡记录")));
    driver.CloseCardNote();
}

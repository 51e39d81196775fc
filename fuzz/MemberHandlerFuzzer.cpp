// The member-card request handler with a fake device that answers from the
// input: whether it succeeds, and what it reads off a card (pieces of the
// message, so the answer carries whatever the request held).

#include "HandlerFuzzing.h"

#include "member/BaseMemberUnit.h"
#include "member/MemberMessageHandlerUnit.h"


using namespace HandlerFuzzing;

namespace {

class TFakeMember : public TBaseMember {
public:
    TFakeMember(std::uint64_t seed, const QString& message) : m_seed(seed), m_message(message) {}

    bool WriteMemberCard(const QString& cardNo, const QString&, const QString&, const QString&, int) override
    {
        ++Calls;
        Written = cardNo;
        return Result();
    }
    bool ReadMemberCard(bool, QString& cardNo, QString& password, QString& expireDate, QString& guestName,
                        QString& score, int) override
    {
        ++Calls;
        QString* outputs[] = {&cardNo, &password, &expireDate, &guestName, &score};
        for (int i = 0; i < 5; ++i) {
            const qsizetype from = qsizetype((m_seed >> (8 * i + 1)) % std::uint64_t(m_message.size() + 1));
            *outputs[i] = m_message.mid(from, qsizetype((m_seed >> (8 * i + 5)) % 24));
        }
        Read = {cardNo, password, expireDate, guestName, score};
        return Result();
    }

    bool Result() const { return m_seed & 1; }
    int Calls = 0;
    QString Written;
    QStringList Read; // card number, password, expiry, guest, score

private:
    std::uint64_t m_seed;
    QString m_message;
};

QByteArray Answer(const char* code, const char* message, const QString& cardNo, const QStringList& more = {})
{
    return Framed(QStringLiteral("<DoorResponse><RequestID></RequestID><ResultCode>") + QLatin1String(code)
                  + QStringLiteral("</ResultCode><ResultMessage>") + QString::fromUtf8(message)
                  + QStringLiteral("</ResultMessage><CardNo>") + cardNo + QStringLiteral("</CardNo><ExpireDate>")
                  + more.value(2) + QStringLiteral("</ExpireDate><GuestName>") + more.value(3)
                  + QStringLiteral("</GuestName><Score>") + more.value(4) + QStringLiteral("</Score><Password>")
                  + more.value(1) + QStringLiteral("</Password></DoorResponse>"));
}

// Only ASCII letters and digits of a card number read off a card reach the PMS.
QString AsciiAlphanumerics(const QString& text)
{
    QString kept;
    for (const QChar c : text) {
        if (c.unicode() < 128 && c.isLetterOrNumber()) kept += c;
    }
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString message = Message(data, size);
    TFakeMember device(Seed(data, size), message);
    TMemberContext context;
    context.Log = &FreshLog();
    context.Member = &device;

    const TServed served = Serve<TMemberMessageHandler>(context, message);

    // The device is asked once at most, and once asked the PMS gets its answer.
    Check(device.Calls <= 1);
    QByteArray expected;
    if (device.Calls == 1 && device.Read.isEmpty()) {
        expected = device.Result() ? Answer("200", "写卡成功", device.Written) : Answer("500", "写卡失败", device.Written);
    } else if (device.Calls == 1) {
        QStringList read = device.Read;
        read[0] = AsciiAlphanumerics(read[0]);
        expected = device.Result() ? Answer("200", "读卡成功", read[0], read) : Answer("500", "读卡失败", QString());
    }
    Check(served.Written == expected);
    // A request that raised before the device: the failure answer of its
    // operation, or none when no operation could be read.
    if (served.Failed) {
        Check(device.Calls == 0);
        Check(served.FailureAnswer.isEmpty() || served.FailureAnswer == Answer("500", "写卡失败", QString())
              || served.FailureAnswer == Answer("500", "读卡失败", QString()));
    }
    return 0;
}

// The integer and date-time texts: the throwing and the trying forms agree,
// and a number written out reads back as itself.

#include "platform/Conversions.h"
#include "platform/Errors.h"

#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

// The error's text as its exception carries it: what() is a C string, so a
// text holding a zero character ends there.
QString Carried(const QString& message)
{
    return message.left(message.indexOf(QChar(0)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    int tried = 0;
    const bool isInteger = TryStrToInt(text, tried);
    try {
        Check(StrToInt(text) == tried && isInteger);
        Check(StrToInt(IntToStr(tried)) == tried);
    } catch (const EConvertError& e) {
        Check(!isInteger);
        Check(e.Message() == Carried(QStringLiteral("'%1' is not a valid integer value").arg(text)));
    }
    Check(StrToIntDef(text, 7) == (isInteger ? tried : 7));

    TDateTime when = 0;
    const bool isDateTime = TryStrToDateTime(text, when);
    try {
        const TDateTime parsed = StrToDateTime(text);
        Check(isDateTime && parsed == when);
    } catch (const EConvertError& e) {
        Check(!isDateTime);
        Check(e.Message() == Carried(QStringLiteral("'%1' is not a valid date and time").arg(text)));
    }
    TrimControl(text);
    return 0;
}

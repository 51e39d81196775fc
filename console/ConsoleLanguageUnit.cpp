#include "console/ConsoleLanguageUnit.h"

#include <QList>

namespace {

// A q-value as RFC 9110 writes it: 0 to 1, up to three decimals. Anything
// else reads as -1 and the item is passed over.
double QualityOf(const QByteArray& parameter)
{
    const QByteArray value = parameter.trimmed();
    if (!value.startsWith("q=") && !value.startsWith("Q=")) return 1; // another parameter: q stays 1
    bool ok = false;
    const double q = value.mid(2).trimmed().toDouble(&ok);
    return ok && q >= 0 && q <= 1 ? q : -1;
}

} // namespace

TConsoleLanguage RequestLanguage(const QByteArray& acceptLanguage)
{
    TConsoleLanguage chosen = TConsoleLanguage::Chinese;
    double best = 0; // q=0 means "not this one"
    for (const QByteArray& item : acceptLanguage.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QByteArray tag = parts.first().trimmed().toLower();
        double q = 1;
        for (qsizetype i = 1; i < parts.size(); ++i) q = qMin(q, QualityOf(parts.at(i)));
        TConsoleLanguage language;
        if (tag == "zh" || tag.startsWith("zh-")) {
            language = TConsoleLanguage::Chinese;
        } else if (tag == "en" || tag.startsWith("en-")) {
            language = TConsoleLanguage::English;
        } else {
            continue;
        }
        // Strictly higher: of equal ones the first counts.
        if (q > best) {
            best = q;
            chosen = language;
        }
    }
    return chosen;
}

QByteArray LanguageTag(TConsoleLanguage language)
{
    return language == TConsoleLanguage::English ? QByteArray("en") : QByteArray("zh-CN");
}

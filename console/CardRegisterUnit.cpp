/*
 * Turns register rows into CSV text: each text field goes through CsvField, which marks a formula
 * start and quotes a field holding a quote, comma or line break, while CardType and IsCopy are
 * written as bare numbers.
 */
#include "console/CardRegisterUnit.h"

namespace {

QByteArray CsvField(const QString& value)
{
    QString text = value;
    // A spreadsheet skips leading spaces before it looks for a formula (a
    // tab there is a formula start of its own).
    qsizetype first = 0;
    while (first < text.size() && text[first] == QLatin1Char(' ')) ++first;
    // For "  =SUM(A1)", first is 2 and '=' matches, so the quote goes before the spaces: "'
    // =SUM(A1)".
    if (first < text.size() && QStringLiteral("=+-@\t\r").contains(text[first])) {
        text.prepend(QLatin1Char('\''));
    }
    if (text.contains(QLatin1Char('"')) || text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('\n'))
        || text.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before wrapping, so a"b becomes "a""b".
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text.toUtf8();
}

} // namespace

QByteArray CardsCsv(const QList<TCardRow>& rows)
{
    // The header's column order must match the fields list below.
    QByteArray out = "RegisterId,CardNo,RoomNo,CardType,LastCheckInTime,CheckInTime,CheckOutTime,IsCopy,GuestName,OpratingTime\r\n";
    for (const TCardRow& row : rows) {
        const QList<QByteArray> fields{CsvField(row.RegisterId), CsvField(row.CardNo), CsvField(row.RoomNo),
                                       QByteArray::number(row.CardType), CsvField(row.LastCheckInTime),
                                       CsvField(row.CheckInTime), CsvField(row.CheckOutTime),
                                       row.IsCopy ? QByteArray("1") : QByteArray("0"), CsvField(row.GuestName),
                                       CsvField(row.OpratingTime)};
        out += fields.join(',') + "\r\n";
    }
    return out;
}

/*
 * Renders a snapshot of the server's statistics and a few gauges as Prometheus text exposition:
 * each metric is a HELP and TYPE line followed by its samples. Label values pass through
 * MetricsLabel so quotes, backslashes and line breaks cannot break a sample line. Request counts
 * and duration histograms take one sample per key present in the snapshot, while the refusal
 * counters use fixed reason lists so every reason shows even at zero.
 */
#include "console/ConsoleMetricsUnit.h"

namespace {
// Writes the two comment lines Prometheus expects before a metric's samples.
void Header(QByteArray& out, const char* name, const char* type, const char* help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

QByteArray Number(double value)
{
    // Fifteen significant digits keep short bounds short: 0.1 prints as "0.1", where 17 digits
    // would show "0.10000000000000001".
    return QByteArray::number(value, 'g', 15);
}
} // namespace

QByteArray MetricsLabel(const QString& value)
{
    QByteArray text = value.toUtf8();
    // Backslashes are doubled first; done after the quote step, the backslash that step adds would
    // be doubled too. For example a"b becomes a\"b.
    text.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return text;
}

QByteArray MetricsText(const TServerStats::TSnapshot& stats, const TMetricsGauges& gauges)
{
    QByteArray out;
    Header(out, "keystel_requests_total", "counter", "Requests served, by interface kind, request type and result.");
    // One sample per (kind, type, result) key, in the map's order.
    for (auto it = stats.Requests.cbegin(); it != stats.Requests.cend(); ++it) {
        out += "keystel_requests_total{kind=\"" + MetricsLabel(it.key().Kind) + "\",type=\"" + MetricsLabel(it.key().Type)
            + "\",result=\"" + MetricsLabel(it.key().Result) + "\"} " + QByteArray::number(qulonglong(it.value())) + '\n';
    }

    Header(out, "keystel_request_duration_seconds", "histogram", "Time from a request's connection to its end.");
    for (auto it = stats.DurationsByType.cbegin(); it != stats.DurationsByType.cend(); ++it) {
        const QByteArray type = MetricsLabel(it.key());
        // Prometheus buckets are cumulative, so the per-bucket counts are summed as they go:
        // counts 2, 3, 0 come out as 2, 5, 5.
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < TServerStats::DurationBuckets.size(); ++i) {
            cumulative += it.value().Buckets[i];
            out += "keystel_request_duration_seconds_bucket{type=\"" + type + "\",le=\""
                + Number(TServerStats::DurationBuckets[i]) + "\"} " + QByteArray::number(qulonglong(cumulative)) + '\n';
        }
        // The +Inf bucket takes Count, which also holds the durations beyond the highest bound.
        out += "keystel_request_duration_seconds_bucket{type=\"" + type + "\",le=\"+Inf\"} "
            + QByteArray::number(qulonglong(it.value().Count)) + '\n';
        out += "keystel_request_duration_seconds_sum{type=\"" + type + "\"} " + Number(it.value().Sum) + '\n';
        out += "keystel_request_duration_seconds_count{type=\"" + type + "\"} "
            + QByteArray::number(qulonglong(it.value().Count)) + '\n';
    }

    Header(out, "keystel_connections_open", "gauge", "Connections being served now.");
    out += "keystel_connections_open " + QByteArray::number(qlonglong(stats.ConnectionsOpen)) + '\n';

    Header(out, "keystel_connections_refused_total", "counter",
           "Connections closed unread, by reason (peer not allowed, connection cap, per-peer cap).");
    // A reason absent from the map reads as 0 through value(); reasons in the map but not in this
    // list are not shown.
    for (const char* reason : {"peer", "cap", "peer_cap"}) {
        out += QByteArray("keystel_connections_refused_total{reason=\"") + reason + "\"} "
            + QByteArray::number(qulonglong(stats.Refused.value(QString::fromLatin1(reason)))) + '\n';
    }

    Header(out, "keystel_console_refused_total", "counter",
           "Console connections closed unread (connection cap, per-peer cap) and requests refused "
           "(head, header lines, body, encoding, time), by reason.");
    // The last five reasons are the labels ConsoleRefusalLabel gives.
    for (const char* reason : {"cap", "peer_cap", "head", "headers", "body", "encoding", "time"}) {
        out += QByteArray("keystel_console_refused_total{reason=\"") + reason + "\"} "
            + QByteArray::number(qulonglong(stats.ConsoleRefused.value(QString::fromLatin1(reason)))) + '\n';
    }

    Header(out, "keystel_encoder_up", "gauge", "1 when the encoder port opened.");
    // A boolean written as 1 or 0, as a gauge needs.
    out += QByteArray("keystel_encoder_up ") + (gauges.EncoderUp ? "1" : "0") + '\n';

    Header(out, "keystel_last_card_index", "gauge", "The door-lock card counter's last value (CurrentCardNo): the index of the last card issued.");
    out += "keystel_last_card_index " + QByteArray::number(gauges.CardCounter) + '\n';

    Header(out, "keystel_cards_abandoned_total", "counter",
           "Card requests given up without writing a card: the PMS had gone, or it waited too long for the encoder.");
    out += "keystel_cards_abandoned_total " + QByteArray::number(qulonglong(gauges.CardsAbandoned)) + '\n';

    Header(out, "keystel_errors_total", "counter", "Connections ended by an error (receive timeout, failed read or handler error).");
    out += "keystel_errors_total " + QByteArray::number(qulonglong(stats.Errors)) + '\n';
    return out;
}

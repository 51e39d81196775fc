#pragma once
// The server's counts in the Prometheus text format (version 0.0.4), for
// GET /metrics.

#include "service/ServerStatsUnit.h"

#include <QByteArray>

struct TMetricsGauges {
    bool EncoderUp = false;
    qint64 CardCounter = 0;
    // Card requests given up without a card: the PMS had gone, or the wait
    // for the encoder was longer than CardWaitTimeout.
    std::uint64_t CardsAbandoned = 0;
};

QByteArray MetricsText(const TServerStats::TSnapshot& stats, const TMetricsGauges& gauges);
// A label value with \, " and line breaks escaped.
QByteArray MetricsLabel(const QString& value);

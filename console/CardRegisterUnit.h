#pragma once
// The issued-card register as the console hands it out: the rows the
// register query found (records/CardQueryUnit), shaped as CSV.

#include "records/CardQueryUnit.h"

#include <QByteArray>
#include <QList>

// The rows as CSV (RFC 4180, CRLF, a header line). A field that a
// spreadsheet would take for a formula (=, +, -, @, a tab or a carriage
// return first, after any spaces) gets a leading '.
QByteArray CardsCsv(const QList<TCardRow>& rows);

#pragma once
// keystel-pms: one request to Keystel, as a hotel's PMS sends it. Builds the
// XML requests, exchanges them over TCP (the text, one zero byte, then read to
// the zero byte or the close) and reads what the answer says.
// Qt Core only: the tool has no window and needs no Qt Network.

#include <QByteArray>
#include <QString>

#include <optional>

// What a clerk types for a new (or copy) guest card.
struct TIssueCardFields {
    QString RegisterId;
    QString Building;
    QString Floor;
    QString Room;
    QString GuestName;
    QString CheckInDate;  // yyyy-MM-dd
    QString CheckInTime;  // hh:mm or hh:mm:ss
    QString CheckOutDate; // yyyy-MM-dd
    QString CheckOutTime; // hh:mm or hh:mm:ss
    bool IsCopy = false;
};

// The text escaped for XML element content or an attribute value. Throws
// std::invalid_argument for characters that no XML document can hold
// (control characters other than tab, line feed and carriage return).
QString XmlEscaped(const QString& text);

// The request documents, as UTF-8 text without the zero byte.
QByteArray IssueCardRequest(const TIssueCardFields& fields);
QByteArray ReadCardRequest();
QByteArray EraseCardRequest();
QByteArray WriteMemberCardRequest(const QString& cardNo, const QString& text2, const QString& text3,
                                  const QString& text4, std::optional<int> channel);
QByteArray ReadMemberCardRequest(int flag, std::optional<int> channel);
// The police interface answers any message with its current guest record.
QByteArray PoliceRequest();

// The text of the first <name>...</name> of an answer; none when the answer
// has no such element. Answers are not parsed as XML: the server writes the
// values unescaped, so an answer may not be well-formed.
std::optional<QString> AnswerElement(const QString& answer, const QString& name);

// The exit status the answer stands for: 0 for result "200", 1 for "500",
// 0 for a police answer (it has no result code); anything else gives 2.
int ExitStatusOf(const QString& answer);

// The result of one exchange.
struct TExchangeResult {
    bool Answered = false; // a zero-terminated answer, or bytes up to the close
    QByteArray Answer;     // without the zero byte
    QString Error;         // why there is no answer
};

// Connects to host:port, sends the bytes and one zero byte, reads up to the
// zero byte or the close. Everything together must end within timeoutMs.
TExchangeResult ExchangeRequest(const QString& host, quint16 port, const QByteArray& request, int timeoutMs);

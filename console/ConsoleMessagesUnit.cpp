/*
 * Keeps every person-read text of the console in one constant table, one row per TConsoleMessage
 * holding its Chinese and English wording. A compile-time check requires each row to sit at its
 * enumerator's position and the table to cover every enumerator up to the last, so ConsoleText can
 * index the table by the enum's value without searching. Placeholders such as %1 stay in the
 * texts; the caller fills them with arg().
 */
#include "console/ConsoleMessagesUnit.h"

#include <QtGlobal>

#include <iterator>

namespace {

// One table row; Id is read only by the order check, and the two texts are null-terminated UTF-8
// literals.
struct TMessageTexts {
    TConsoleMessage Id;
    const char* Zh;
    const char* En;
};

using M = TConsoleMessage;

// In the enum's order.
constexpr TMessageTexts Texts[] = {
    {M::NotFound, "未找到", "not found"},
    {M::MethodNotAllowed, "不支持此请求方法", "method not allowed"},
    {M::UnknownHost, "主机名不是本控制台的,请求未受理", "Misdirected Request: unknown Host"},
    {M::OriginNotAllowed, "只受理本控制台页面发出的请求", "Origin not allowed"},
    {M::JsonTypeExpected, "请求体应为 JSON (Content-Type: application/json)", "Content-Type: application/json expected"},
    {M::LoginFirst, "请先登录", "Please log in first"},
    {M::TokenWrong, "会话令牌缺失或不符,请重新登录", "CSRF token missing or wrong"},
    {M::Stopping, "程序正在关闭", "stopping"},
    {M::TooManyHeaderLines, "请求头的行数过多", "too many header lines"},
    {M::NoContentEncoding, "不接受任何 Content-Encoding", "no Content-Encoding is accepted"},
    {M::OnlyChunked, "Transfer-Encoding 只接受 chunked", "only chunked Transfer-Encoding is accepted"},
    {M::BodyTooLarge, "请求体过大", "request body too large"},
    {M::HeadTooLarge, "请求头过大", "request head too large"},
    {M::NotInTime, "请求未在时限内收完", "request not received in time"},
    {M::TooManyFailedLogins, "登录失败次数过多,请%1秒后再试", "Too many failed logins; try again in %1 s"},
    {M::PasswordExpected, "应为 {\"password\": ...}", "{\"password\": ...} expected"},
    {M::WrongPassword, "密码错误 ！", "Wrong password!"},
    {M::PasswordAndConfirmExpected, "应为 {\"password\": ..., \"confirm\": ...}",
     "{\"password\": ..., \"confirm\": ...} expected"},
    {M::PasswordsDiffer, "您两次输入的密码不一致，请重新输入！", "The two passwords differ; please enter them again!"},
    {M::PasswordChanged, "管理员密码更改成功！", "Administrator password changed!"},
    {M::DefaultPasswordWarning, "管理员密码仍是默认密码,请更改",
     "The administrator password is still the default one; please change it"},
    {M::EmptyPasswordWarning, "管理员密码为空,任何人都能登录控制台,请设置密码",
     "The administrator password is empty: anyone can log in to the console; please set one"},
    {M::NoEncoderDriver, "没有发卡器驱动", "no driver"},
    {M::LogDayExpected, "day: 应为 yyyymmdd", "day: yyyymmdd expected"},
    {M::LogOffsetExpected, "from: 应为字节位置", "from: a byte offset expected"},
    {M::CardDaysExpected, "from/to: 应为 yyyy-mm-dd", "from/to: yyyy-mm-dd expected"},
    {M::CardLimitExpected, "limit: 应为1到%1", "limit: 1 to %1 expected"},
    {M::CardOffsetExpected, "offset: 应为0或更大的整数", "offset: 0 or more expected"},
    {M::JsonObjectExpected, "应为 JSON 对象", "a JSON object expected"},
    {M::RoomExpected, "请填写房号", "room expected"},
    {M::NotADateTime, "'%1' 不是有效的日期时间", "'%1' is not a valid date and time"},
    {M::UnknownSettingsGroup, "未知的设置组: %1", "unknown settings group: %1"},
    {M::SettingsGroupNotObject, "%1 应为对象", "%1 must be an object"},
    {M::UnknownSetting, "未知的设置: %1", "unknown setting: %1"},
    {M::SettingNotEditable, "不可更改的设置: %1", "setting that cannot be changed: %1"},
    {M::SettingNotInteger, "%1 应为整数: '%2' is not a valid integer value", "%1 must be an integer: '%2' is not a valid integer value"},
    {M::SettingNotListenAddress, "%1 应为本机的 IPv4 或 IPv6 地址,或为空",
     "%1 must be an IPv4 or IPv6 address of this machine, or blank"},
    {M::SettingNotIpv4, "%1 应为 IPv4 地址", "%1 must be an IPv4 address"},
    {M::SettingNotHostNames, "%1 应为主机名,以逗号分隔", "%1 must be host names, commas between"},
    {M::SettingFileUnreadable, "%1: 文件不可读: %2", "%1: file not readable: %2"},
    {M::SettingNotBoolean, "%1 应为 true 或 false", "%1 must be true or false"},
    {M::SettingOutOfRange, "%1 应为%2到%3的整数", "%1 must be an integer from %2 to %3"},
    {M::SettingNotText, "%1 应为文本", "%1 must be text"},
    {M::SettingHasLineBreak, "%1 不能含换行", "%1 cannot hold a line break"},
    {M::SettingNotAChoice, "%1 应为以下之一: %2", "%1 must be one of: %2"},
    {M::SettingsWouldStopStart, "未保存: 保存后下次启动时监听服务器不会启动: %1",
     "Not saved: with it, the next start would not start the listener: %1"},
};

// Each text at its id's place, and every id has one.
constexpr bool InIdOrder()
{
    // Each row's Id must equal its index: two rows swapped, or one left out in the middle, fail
    // here.
    for (std::size_t i = 0; i < std::size(Texts); ++i) {
        if (std::size_t(Texts[i].Id) != i) return false;
    }
    // The count is tied to SettingsWouldStopStart being the last enumerator: a message added after
    // it needs its row at the end of the table and this name changed to the new last one.
    return std::size(Texts) == std::size_t(M::SettingsWouldStopStart) + 1;
}
// A table out of step stops the build instead of answering with another message's text.
static_assert(InIdOrder(), "the console's messages table is out of step with TConsoleMessage");

} // namespace

// Gives the text in the language asked for; any language other than English gets the Chinese text.
QString ConsoleText(TConsoleMessage message, TConsoleLanguage language)
{
    const auto index = std::size_t(message);
    // A value cast from outside the enum's range gives an empty string instead of reading past the
    // table.
    if (index >= std::size(Texts)) return QString();
    const TMessageTexts& texts = Texts[index];
    // The literals are decoded as UTF-8, which the Chinese texts need.
    return QString::fromUtf8(language == TConsoleLanguage::English ? texts.En : texts.Zh);
}

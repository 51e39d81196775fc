/*
 * Holds the table of every Option.ini key the program knows, with each key's section, type, owner,
 * group, range, default and label and help texts, and answers lookups on it. Setting finds an
 * entry by using its id as an index into the table, so the table's order must follow TSettingId;
 * FindSetting and the SettingNames functions search it by name or by owner without regard to case.
 * The Read functions take a setting out of a TProfileText held in memory, with defaults from
 * SettingDefault. Only ReadIntegerSetting checks ranges, and it reports bad values as problems.
 * SettingText gives the text form that the file stores.
 */
#include "settings/SettingsModelUnit.h"

#include "platform/Conversions.h"
#include "settings/ProfileFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <QtGlobal>

#include <climits>

namespace {

using T = TSettingType;
using O = TSettingOwner;
using C = TSettingCheck;
using G = TSettingGroup;

// The section names are written into the file exactly as given here; lookups compare them without
// regard to case.
const char* const Sys = "SysOption";
// This is the door-lock section; its entries come after every SysOption entry in the table.
const char* const Doorlock = "DoorlockOption";

// The file's order. Defaults of the deployment (password, hotel) are empty
// here and come from SettingDefault. Made at its first use, so that no
// order of static start-up can meet it unmade.
const QList<TSettingKey>& Table()
{
    // Each entry names its fields, so any field left out takes the default from TSettingKey's
    // declaration. Entries must lie in TSettingId's order, because Setting uses the id's number as
    // an index into this list: an entry moved or inserted out of place trips its assertion or
    // returns the wrong key. A function-local static is built once, on the first call, and C++
    // makes that first build safe when threads race to it.
    static const QList<TSettingKey> keys{
        {.Id = TSettingId::Password, .Section = Sys, .Name = "Password", .Type = T::Text, .Owner = O::System, .Group = G::Console,
         .Now = true, .Secret = true, .Saved = true,
         .LabelZh = "管理员密码", .HelpZh = "打开设置、更改密码和关闭程序时要输入的密码;以加密记录保存,请在“更改密码”中修改",
         .LabelEn = "Administrator password",
         .HelpEn = "Asked for before settings, a password change or closing the program; stored as a hash, changed under Change password"},
        {.Id = TSettingId::DoorlockPortNo, .Section = Sys, .Name = "DoorlockPortNo", .Type = T::Integer, .Owner = O::System, .Group = G::Pms,
         .Lowest = 1, .Highest = 65535, .Default = "8886", .Editable = true, .Saved = true,
         .LabelZh = "门锁接口端口", .HelpZh = "PMS 连接本程序发卡、读卡、注销卡所用的 TCP 端口",
         .LabelEn = "Door-lock port", .HelpEn = "TCP port the PMS connects to for issuing, reading and cancelling cards"},
        {.Id = TSettingId::PolicePortNo, .Section = Sys, .Name = "PolicePortNo", .Type = T::Integer, .Owner = O::System, .Group = G::Pms,
         .Lowest = 1, .Highest = 65535, .Default = "8885", .Editable = true, .Saved = true,
         .LabelZh = "公安接口端口", .HelpZh = "以公安接口方式运行时监听的 TCP 端口",
         .LabelEn = "Police port", .HelpEn = "TCP port listened on when running as the police interface"},
        {.Id = TSettingId::MemberPortNo, .Section = Sys, .Name = "MemberPortNo", .Type = T::Integer, .Owner = O::System, .Group = G::Pms,
         .Lowest = 1, .Highest = 65535, .Default = "8883", .Editable = true, .Saved = true,
         .LabelZh = "会员卡接口端口", .HelpZh = "以会员卡接口方式运行时监听的 TCP 端口",
         .LabelEn = "Member-card port", .HelpEn = "TCP port listened on when running as the member-card interface"},
        {.Id = TSettingId::ScanPortNo, .Section = Sys, .Name = "ScanPortNo", .Type = T::Integer, .Owner = O::System, .Group = G::Pms,
         .Lowest = 1, .Highest = 65535, .Default = "8881", .Editable = true, .Saved = true,
         .LabelZh = "扫描端口", .HelpZh = "保留的端口设置,读入后原样写回,程序不使用",
         .LabelEn = "Scan port", .HelpEn = "A kept port setting, read and written back; nothing in the program uses it"},
        {.Id = TSettingId::ReceiveTimeout, .Section = Sys, .Name = "ReceiveTimeout", .Type = T::Integer, .Owner = O::System, .Group = G::Pms,
         .Lowest = 1, .Highest = 3600, .Default = "30", .Editable = true, .FallsBack = true,
         .LabelZh = "接收超时(秒)", .HelpZh = "一个连接从接入起发完整个请求的时限;超时不应答并断开",
         .LabelEn = "Receive timeout (s)",
         .HelpEn = "Seconds a connection has, from its accept, to send its whole request; after that it is closed unanswered"},
        {.Id = TSettingId::MaxConnections, .Section = Sys, .Name = "MaxConnections", .Type = T::Integer, .Owner = O::System, .Group = G::Pms,
         .Lowest = 1, .Highest = 100000, .Default = "512", .Editable = true, .FallsBack = true,
         .LabelZh = "最大连接数", .HelpZh = "同时处理的连接数上限;多出的连接接入后立即关闭",
         .LabelEn = "Most connections", .HelpEn = "Connections served at once; one more is accepted and closed at once"},
        {.Id = TSettingId::MaxConnectionsPerPeer, .Section = Sys, .Name = "MaxConnectionsPerPeer", .Type = T::Integer,
         .Owner = O::System, .Group = G::Pms, .Lowest = 1, .Highest = 100000, .Default = "32", .Editable = true, .FallsBack = true,
         .LabelZh = "单个地址最大连接数", .HelpZh = "同一来源地址同时处理的连接数上限,以免一台主机占满所有连接",
         .LabelEn = "Most connections per address",
         .HelpEn = "Connections served at once for one peer address, so one host cannot take every place"},
        {.Id = TSettingId::ListenAddress, .Section = Sys, .Name = "ListenAddress", .Type = T::Text, .Owner = O::System, .Group = G::Pms,
         .Editable = true, .DecidesAccess = true, .Check = C::ListenAddress,
         .LabelZh = "监听地址", .HelpZh = "空为本机所有 IPv4 地址;或本机的一个 IPv4/IPv6 地址;“::”为两种地址都监听",
         .LabelEn = "Listen address",
         .HelpEn = "Blank for every IPv4 address; or one address of this machine; \"::\" for every address of both families"},
        {.Id = TSettingId::AllowedPeers, .Section = Sys, .Name = "AllowedPeers", .Type = T::Text, .Owner = O::System, .Group = G::Pms,
         .Editable = true, .DecidesAccess = true, .Check = C::PeerList,
         .LabelZh = "允许连接的地址", .HelpZh = "IPv4 地址或网段,以逗号分隔,如 127.0.0.1, 10.0.0.0/8;空为不限",
         .LabelEn = "Allowed peers",
         .HelpEn = "IPv4 addresses and CIDR ranges, commas between, e.g. 127.0.0.1, 10.0.0.0/8; blank lets everyone in"},
        {.Id = TSettingId::CardWaitTimeout, .Section = Sys, .Name = "CardWaitTimeout", .Type = T::Integer, .Owner = O::System, .Group = G::Encoder,
         .Lowest = 1, .Highest = 3600, .Default = "60", .Editable = true, .FallsBack = true,
         .LabelZh = "发卡等待时限(秒)", .HelpZh = "发卡请求排队等候发卡器的最长时间;超时回答 500,不写卡",
         .LabelEn = "Card wait timeout (s)",
         .HelpEn = "Longest a card request waits for the encoder behind other cards; then it is answered 500 and no card is written"},
        {.Id = TSettingId::LogKeepDays, .Section = Sys, .Name = "LogKeepDays", .Type = T::Integer, .Owner = O::System, .Group = G::Log,
         .Lowest = 0, .Highest = 36500, .Default = "0", .Editable = true, .FallsBack = true,
         .LabelZh = "日志保留天数", .HelpZh = "保留的日志天数(含当天);启动时删除更早的日志;0 为全部保留",
         .LabelEn = "Days of log kept",
         .HelpEn = "Day logs kept, today's included; older ones are removed at start; 0 keeps every day"},
        {.Id = TSettingId::Language, .Section = Sys, .Name = "Language", .Type = T::Choice, .Owner = O::System, .Group = G::Console,
         .Choices = "zh_CN|en|system", .Default = "zh_CN", .Editable = true,
         .LabelZh = "界面语言", .HelpZh = "窗口程序和 keystel-server 命令行提示的语言:zh_CN 中文,en 英文,system 随系统区域设置;发给 PMS 的应答、日志和设置文件不随之改变",
         .LabelEn = "Language",
         .HelpEn = "The language of the window program and of keystel-server's command-line texts: zh_CN Chinese, en English, system as the locale says; answers to the PMS, the log and this file stay as they are"},
        {.Id = TSettingId::ConsolePort, .Section = Sys, .Name = "ConsolePort", .Type = T::Integer, .Owner = O::Console, .Group = G::Console,
         .Lowest = 0, .Highest = 65535, .Default = "8887", .Editable = true, .DecidesAccess = true,
         .LabelZh = "控制台端口", .HelpZh = "本控制台的端口;0 为不开控制台",
         .LabelEn = "Console port", .HelpEn = "This console's port; 0 turns the console off"},
        {.Id = TSettingId::ConsoleAddress, .Section = Sys, .Name = "ConsoleAddress", .Type = T::Text, .Owner = O::Console, .Group = G::Console,
         .Default = "127.0.0.1", .Editable = true, .DecidesAccess = true, .Check = C::Ipv4Address,
         .LabelZh = "控制台地址", .HelpZh = "控制台监听的 IPv4 地址;非本机回环地址时须有证书、私钥和自设的管理员密码",
         .LabelEn = "Console address",
         .HelpEn = "IPv4 address the console listens on; off loopback it needs the certificate, the key and a password of your own"},
        {.Id = TSettingId::ConsoleHosts, .Section = Sys, .Name = "ConsoleHosts", .Type = T::Text, .Owner = O::Console, .Group = G::Console,
         .Editable = true, .DecidesAccess = true, .Check = C::HostNames,
         .LabelZh = "控制台主机名", .HelpZh = "控制台另外应答的主机名,以逗号或空格分隔",
         .LabelEn = "Console host names", .HelpEn = "Further host names the console answers to, commas or blanks between"},
        {.Id = TSettingId::ConsoleCertificate, .Section = Sys, .Name = "ConsoleCertificate", .Type = T::Text,
         .Owner = O::Console, .Group = G::Console, .Editable = true, .Check = C::ReadableFile,
         .LabelZh = "控制台证书", .HelpZh = "PEM 证书(链)文件的路径;与私钥一起设置时控制台使用 HTTPS",
         .LabelEn = "Console certificate", .HelpEn = "Path of the PEM certificate (chain); with the key, the console speaks HTTPS"},
        {.Id = TSettingId::ConsoleKey, .Section = Sys, .Name = "ConsoleKey", .Type = T::Text, .Owner = O::Console, .Group = G::Console,
         .Editable = true, .Check = C::ReadableFile,
         .LabelZh = "控制台私钥", .HelpZh = "PEM 私钥文件的路径;与证书一起设置时控制台使用 HTTPS",
         .LabelEn = "Console private key", .HelpEn = "Path of the PEM private key; with the certificate, the console speaks HTTPS"},
        {.Id = TSettingId::DelayMinutes, .Section = Doorlock, .Name = "DelayMinutes", .Type = T::Integer, .Owner = O::System, .Group = G::Encoder,
         .Lowest = INT_MIN, .Highest = INT_MAX, .Default = "0", .Now = true, .Editable = true, .Saved = true,
         .LabelZh = "入住时间提前(分钟)", .HelpZh = "写卡时把入住时间提前的分钟数,让客人稍早即可开门",
         .LabelEn = "Check-in earlier by (min)",
         .HelpEn = "Minutes taken off a card's check-in time, so the guest can open the door a little early"},
        {.Id = TSettingId::DelayMinutes2, .Section = Doorlock, .Name = "DelayMinutes2", .Type = T::Integer, .Owner = O::System, .Group = G::Encoder,
         .Lowest = INT_MIN, .Highest = INT_MAX, .Default = "0", .Now = true, .Editable = true, .Saved = true,
         .LabelZh = "退房时间延后(分钟)", .HelpZh = "写卡时把退房时间延后的分钟数",
         .LabelEn = "Check-out later by (min)", .HelpEn = "Minutes added to a card's check-out time"},
        {.Id = TSettingId::UseNativeDoorlockDb, .Section = Doorlock, .Name = "UseNativeDoorlockDb", .Type = T::Boolean,
         .Owner = O::System, .Group = G::Records, .Default = "0", .Now = true, .Editable = true, .Saved = true,
         .LabelZh = "记录房间入住时间", .HelpZh = "在 Client.mdb 中保存每个房间最近的入住时间,新卡从现在起生效,补卡沿用该时间",
         .LabelEn = "Keep rooms' check-in times",
         .HelpEn = "Keep each room's last check-in time in Client.mdb: a new card starts now, a copy reuses the room's time"},
        {.Id = TSettingId::SaveDoorlockRecord, .Section = Doorlock, .Name = "SaveDoorlockRecord", .Type = T::Boolean,
         .Owner = O::System, .Group = G::Records, .Default = "0", .Now = true, .Editable = true, .Saved = true,
         .LabelZh = "保存发卡记录", .HelpZh = "把每次发卡(无论成败)记入 Client.mdb 的发卡记录",
         .LabelEn = "Keep a record of every card",
         .HelpEn = "Write every card issued, whatever its result, to the card register in Client.mdb"},
        {.Id = TSettingId::DoorlockType, .Section = Doorlock, .Name = "DoorlockType", .Type = T::Text, .Owner = O::Doorlock, .Group = G::Encoder,
         .Default = "IC", .Saved = true,
         .LabelZh = "门锁类型", .HelpZh = "门锁卡的类型,只读",
         .LabelEn = "Door-lock type", .HelpEn = "The kind of door-lock card; read-only"},
        {.Id = TSettingId::PortName, .Section = Doorlock, .Name = "PortName", .Type = T::Choice, .Owner = O::Doorlock, .Group = G::Encoder,
         .Choices = "|USB", .Default = "COM1", .Now = true, .Editable = true, .Saved = true,
         .LabelZh = "发卡器端口", .HelpZh = "发卡器所接的端口;本发卡器只接 USB",
         .LabelEn = "Encoder port", .HelpEn = "The port the card encoder is on; this encoder has USB only"},
        {.Id = TSettingId::HotelId, .Section = Doorlock, .Name = "HotelId", .Type = T::Text, .Owner = O::Doorlock, .Group = G::Encoder,
         .Now = true, .Editable = true, .Saved = true, .Check = C::Integer,
         .LabelZh = "酒店标识", .HelpZh = "写入每张卡的酒店编号(整数),须与门锁上设的一致,否则卡开不了门",
         .LabelEn = "Hotel identifier",
         .HelpEn = "The hotel number (an integer) written into every card; it must match the locks' or no door opens"},
        {.Id = TSettingId::CurrentCardNo, .Section = Doorlock, .Name = "CurrentCardNo", .Type = T::Integer,
         .Owner = O::Doorlock, .Group = G::Encoder, .Lowest = INT_MIN, .Highest = INT_MAX, .Default = "1", .Now = true, .Saved = true,
         .LabelZh = "当前卡号", .HelpZh = "发卡程序的卡号计数,每发一张卡加一;只读",
         .LabelEn = "Card counter", .HelpEn = "The driver's card number count, one up at every card; read-only"},
        {.Id = TSettingId::LLock, .Section = Doorlock, .Name = "LLock", .Type = T::Boolean, .Owner = O::Doorlock, .Group = G::Encoder,
         .Default = "0", .Now = true, .Editable = true, .Saved = true,
         .LabelZh = "可开反锁", .HelpZh = "写入的卡可打开已反锁的门",
         .LabelEn = "Opens the deadbolt", .HelpEn = "Cards written open a door whose deadbolt is on"},
        {.Id = TSettingId::CardInProgress, .Section = Doorlock, .Name = "CardInProgress", .Type = T::Text,
         .Owner = O::Doorlock, .Group = G::Encoder, .Note = true,
         .LabelZh = "正在写的卡", .HelpZh = "不是设置:程序记下的正在写入的卡,供中断后补记;请勿修改",
         .LabelEn = "Card being written",
         .HelpEn = "Not a setting: the program's note of the card being written, kept for a restart after a crash; leave it alone"},
    };
    // Returns a reference to the static, which stays valid until the process ends; every lookup
    // below reads it and none changes it.
    return keys;
}

} // namespace

QString SettingGroupName(TSettingGroup group)
{
    // Each placed group has a lowercase name; Unplaced, and any value outside the enum, falls out
    // of the switch.
    switch (group) {
    case TSettingGroup::Pms: return QStringLiteral("pms");
    case TSettingGroup::Encoder: return QStringLiteral("encoder");
    case TSettingGroup::Records: return QStringLiteral("records");
    case TSettingGroup::Console: return QStringLiteral("console");
    case TSettingGroup::Log: return QStringLiteral("log");
    case TSettingGroup::Unplaced: break;
    }
    // A null string means the group has no name.
    return QString();
}

QStringList TSettingKey::ChoiceList() const
{
    // Splits on '|' and keeps empty parts: "zh_CN|en|system" gives three choices, and "|USB" gives
    // an empty first choice followed by "USB".
    return QString::fromLatin1(Choices).split(QLatin1Char('|'));
}

const QList<TSettingKey>& SettingKeys()
{
    // Returns the whole table in its own order, which is TSettingId's order.
    return Table();
}

const TSettingKey& Setting(TSettingId id)
{
    // The id's number is the index into the table, so there is no search; the assertion, active
    // only in debug builds, checks that the entry found carries that id.
    const TSettingKey& key = Table().at(int(id));
    Q_ASSERT(key.Id == id);
    return key;
}

const TSettingKey* FindSetting(const QString& section, const QString& name)
{
    // A linear search over every entry. It returns the first entry whose section and key both
    // match without regard to case, or nullptr when none does, for example for a key the file
    // holds that the table does not know.
    for (const TSettingKey& key : Table()) {
        if (section.compare(key.SectionName(), Qt::CaseInsensitive) == 0
            && name.compare(key.KeyName(), Qt::CaseInsensitive) == 0) {
            return &key;
        }
    }
    return nullptr;
}

QStringList SettingNames(const QString& section)
{
    QStringList names;
    // The names come in table order, not file order; a section that is not in the table gives an
    // empty list.
    for (const TSettingKey& key : Table()) {
        if (section.compare(key.SectionName(), Qt::CaseInsensitive) == 0) names << key.KeyName();
    }
    return names;
}

QStringList SettingNames(TSettingOwner owner)
{
    QStringList names;
    for (const TSettingKey& key : Table()) {
        // For example, TSettingOwner::Console gives the five console keys, ConsolePort through
        // ConsoleKey, in table order.
        if (key.Owner == owner) names << key.KeyName();
    }
    return names;
}

QString SysSectionName()
{
    // This is made from the same constant the table entries use, so callers name the section
    // exactly as the entries do.
    return QLatin1String(Sys);
}

QString DoorlockSectionName()
{
    return QLatin1String(Doorlock);
}

QString DefaultAdministratorPassword()
{
    // This default comes from a macro set when the program is built, not from the table, whose
    // entry leaves its default empty.
    return QStringLiteral(KEYSTEL_DEFAULT_ADMIN_PASSWORD);
}

QString DefaultHotelId()
{
    return QStringLiteral(KEYSTEL_DEFAULT_HOTEL_ID);
}

QString SettingDefault(TSettingId id)
{
    // Only these two ids take their defaults from the build; every other id reads the table's
    // Default text.
    if (id == TSettingId::Password) return DefaultAdministratorPassword();
    if (id == TSettingId::HotelId) return DefaultHotelId();
    return QLatin1String(Setting(id).Default);
}

QString ReadTextSetting(const TProfileText& text, TSettingId id, bool* cut)
{
    const TSettingKey& key = Setting(id);
    // An absent key gives the default; a value longer than MaxProfileValueBytes is cut, and *cut,
    // when given, says so.
    return text.ReadString(key.SectionName(), key.KeyName(), SettingDefault(id), cut);
}

int ReadIntegerSetting(const TProfileText& text, TSettingId id, QList<TSettingsProblem>* problems)
{
    const TSettingKey& key = Setting(id);
    // If an entry's default text is not an integer, the fallback is 0, since toInt gives 0 when it
    // cannot parse.
    const int fallback = SettingDefault(id).toInt();
    // Keys without FallsBack are read the way the profile reads integers: there is no range check,
    // and a value that does not parse silently gives the fallback.
    if (!key.FallsBack) return text.ReadInteger(key.SectionName(), key.KeyName(), fallback);
    // The value is read as text so it can be checked and quoted in the warning; an absent key and
    // an empty value both take the default without any warning.
    const QString value = text.ReadString(key.SectionName(), key.KeyName(), QString());
    if (value.isEmpty()) return fallback;
    int number = 0;
    // The value must parse and lie within the entry's own range. For ReceiveTimeout, "0" is below
    // Lowest 1, so 30 is returned and a warning is recorded.
    if (TryStrToInt(value, number) && number >= key.Lowest && number <= key.Highest) return number;
    // Problems are collected only when the caller passes a list; the default is returned either
    // way.
    if (problems) {
        problems->append({TLinePriority::Warning, QStringLiteral("Option.ini [%1] %2=%3 无效(应为%4到%5的整数),使用默认值%6")
                                                      .arg(key.SectionName(), key.KeyName(), value)
                                                      .arg(key.Lowest)
                                                      .arg(key.Highest)
                                                      .arg(fallback)});
    }
    return fallback;
}

bool ReadBoolSetting(const TProfileText& text, TSettingId id)
{
    const TSettingKey& key = Setting(id);
    // The default counts as true only when its text is exactly "1". The file's value is true when
    // it reads as a non-zero integer, so "2" is true and "0" is false.
    return text.ReadBool(key.SectionName(), key.KeyName(), SettingDefault(id) == QLatin1String("1"));
}

QString SecretState(const TProfileText& text, TSettingId id)
{
    const TSettingKey& key = Setting(id);
    // Reports only whether the key is written in its section, matched without regard to case, and
    // never the value: a key present with an empty value still reads "set".
    return text.ReadKeys(key.SectionName()).contains(key.KeyName(), Qt::CaseInsensitive) ? QStringLiteral("set")
                                                                                         : QStringLiteral("default");
}

QString SettingText(int value)
{
    // Gives a decimal number, the form that ReadIntegerSetting parses back.
    return QString::number(value);
}

QString SettingText(bool value)
{
    // Gives "1" or "0", the same text that WriteProfileBool writes and that ReadBoolSetting's
    // default is compared with.
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

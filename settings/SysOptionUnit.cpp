/*
 * Loads the Option.ini keys that TSysOption owns, keeps the request settings as a shared snapshot,
 * writes the saved keys back, and checks the file's layout for keys the program would misread.
 * Read fills plain fields and publishes a new TRequestSettings through SetInForce, so InForce
 * always hands out a whole snapshot; Apply and ValueText work on that same snapshot.
 * ListenerOptions turns what was read into listener options, or throws when a refusal was
 * recorded, AllowedPeers was cut, or the peer list or address does not parse. CheckSettingsLayout
 * reports stray, unknown and repeated sections and keys and cut values, marking problems with
 * access-deciding keys as refusals. CheckSettingsKeys and StartRefusal pass those refusals to
 * RefuseListener before the listener is asked for its options.
 */
#include "settings/SysOptionUnit.h"

#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "settings/LogFileUnit.h"
#include "settings/PasswordRecordUnit.h"
#include "settings/ProfileFileUnit.h"

#include <algorithm>
#include <iterator>

namespace {
// "Option.ini [SysOption] AllowedPeers" and the like, for messages.
QString Where(TSettingId id)
{
    const TSettingKey& key = Setting(id);
    return QStringLiteral("Option.ini [%1] %2").arg(key.SectionName(), key.KeyName());
}

QString Named(TSettingId id)
{
    return Setting(id).KeyName();
}

QString AllowedPeersError(const QString& text)
{
    return QStringLiteral("%1=%2 无效,监听服务器不启动").arg(Where(TSettingId::AllowedPeers), text);
}

QString ListenAddressError(const QString& text)
{
    return QStringLiteral("%1=%2 无效,监听服务器不启动").arg(Where(TSettingId::ListenAddress), text);
}

// Shared by Read, which logs it, and ListenerOptions, which throws it, so the log line and the
// refusal carry the same text.
QString AllowedPeersCutError()
{
    return QStringLiteral("%1 的值超过%2字节,读入时被截断,监听服务器不启动")
        .arg(Where(TSettingId::AllowedPeers))
        .arg(MaxProfileValueBytes);
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Section entries with an empty name or a leading ';' or '#' are comments, so the layout check
// neither counts them as keys nor reports them.
bool IsCommentKey(const QString& key)
{
    return key.isEmpty() || key.startsWith(QLatin1Char(';')) || key.startsWith(QLatin1Char('#'));
}
} // namespace

// Reading an empty text gives every field its default and sets the in-force snapshot, so InForce
// and Apply never dereference a null pointer even before Load.
TSysOption::TSysOption(const QString& fileName, const QString& defaultPassword)
    : FileName(fileName), m_defaultPassword(defaultPassword)
{
    Read(TProfileText());
}

QString TSysOption::DefaultAdministratorPassword()
{
    // The leading :: reaches the free function; without it the name would resolve to this member
    // and recurse.
    return ::DefaultAdministratorPassword();
}

std::shared_ptr<const TRequestSettings> TSysOption::InForce() const
{
    // The caller receives its own shared_ptr, so the snapshot stays alive even if SetInForce
    // replaces it concurrently.
    const std::lock_guard<std::mutex> guard(m_inForceLock);
    return m_inForce;
}

void TSysOption::SetInForce(const TRequestSettings& settings)
{
    // Built before the lock is taken, so the lock only covers the pointer swap.
    auto replacement = std::make_shared<const TRequestSettings>(settings);
    const std::lock_guard<std::mutex> guard(m_inForceLock);
    m_inForce = std::move(replacement);
}

void TSysOption::Load(TLogFile* log)
{
    // The server runs unattended: what cannot be used goes to the journal too.
    for (const TSettingsProblem& problem : Read(TProfileText::FromFile(FileName))) {
        // Only Read's problems are reported here; layout problems come from CheckSettingsKeys.
        ReportProblem(log, problem.Priority, problem.Message);
    }
}

QList<TSettingsProblem> TSysOption::Read(const TProfileText& text)
{
    // The ports and request settings pass no problem list, so a fallback of theirs is not among
    // the problems returned.
    QList<TSettingsProblem> problems;
    using K = TSettingId;
    // Read with the constructor's default password rather than SettingDefault, so an absent key
    // gives whatever default this object was built with.
    Password = text.ReadString(Setting(K::Password).SectionName(), Named(K::Password), m_defaultPassword);
    DoorlockPortNo = ReadIntegerSetting(text, K::DoorlockPortNo);
    PolicePortNo = ReadIntegerSetting(text, K::PolicePortNo);
    MemberPortNo = ReadIntegerSetting(text, K::MemberPortNo);
    ScanPortNo = ReadIntegerSetting(text, K::ScanPortNo);
    TRequestSettings request;
    request.DelayMinutes = ReadIntegerSetting(text, K::DelayMinutes);
    request.DelayMinutes2 = ReadIntegerSetting(text, K::DelayMinutes2);
    request.UseNativeDoorlockDb = ReadBoolSetting(text, K::UseNativeDoorlockDb);
    request.SaveDoorlockRecord = ReadBoolSetting(text, K::SaveDoorlockRecord);
    // The four request values are published together as one snapshot, so a reader never sees a mix
    // of old and new delays.
    SetInForce(request);
    ReceiveTimeout = ReadIntegerSetting(text, K::ReceiveTimeout, &problems);
    MaxConnections = ReadIntegerSetting(text, K::MaxConnections, &problems);
    MaxConnectionsPerPeer = ReadIntegerSetting(text, K::MaxConnectionsPerPeer, &problems);
    CardWaitTimeout = ReadIntegerSetting(text, K::CardWaitTimeout, &problems);
    LogKeepDays = ReadIntegerSetting(text, K::LogKeepDays, &problems);
    // Trimmed first, so " en " matches a choice if "en" does; the choice check ignores case, and a
    // blank value skips it and stays blank.
    Language = ReadTextSetting(text, K::Language).trimmed();
    // A value the program does not know would quietly show Chinese: say so.
    if (!Language.isEmpty() && !Setting(K::Language).ChoiceList().contains(Language, Qt::CaseInsensitive)) {
        problems.append({TLinePriority::Warning, QStringLiteral("%1=%2 无效(应为%3之一),使用默认值%4")
                                                     .arg(Where(K::Language), Language,
                                                          Setting(K::Language).ChoiceList().join(QStringLiteral(", ")),
                                                          SettingDefault(K::Language))});
        Language = SettingDefault(K::Language);
    }
    ListenAddress = ReadTextSetting(text, K::ListenAddress);
    // The read goes on after a bad address; ListenerOptions checks it again and refuses to start
    // there.
    if (!IsListenAddress(ListenAddress)) problems.append({TLinePriority::Error, ListenAddressError(ListenAddress)});
    // The cut flag is kept in m_allowedPeersCut so ListenerOptions can refuse later without
    // reading the file again.
    AllowedPeers = ReadTextSetting(text, K::AllowedPeers, &m_allowedPeersCut);
    if (m_allowedPeersCut) {
        // What was cut off may have changed an address ("127.0.0.25" read as
        // "127.0.0.2"): a list not read whole admits no one.
        problems.append({TLinePriority::Error, AllowedPeersCutError()});
        // AllowedPeers is read last, so returning early leaves no field unread.
        return problems;
    }
    try {
        // Parsed only to find errors; the result is thrown away, and ListenerOptions parses the
        // list again.
        TPeerFilter::Parse(AllowedPeers);
    } catch (const EConvertError& e) {
        problems.append({TLinePriority::Error, AllowedPeersError(AllowedPeers) + QStringLiteral(": ") + e.Message()});
    }
    return problems;
}

void TSysOption::RefuseListener(const QString& reason)
{
    // Only the first refusal is kept, so the thrown message names the first problem that was
    // found.
    if (m_listenerRefusal.isEmpty()) m_listenerRefusal = reason;
}

TListenerOptions TSysOption::ListenerOptions() const
{
    TListenerOptions options;
    options.ReceiveTimeout = std::chrono::seconds(ReceiveTimeout);
    options.MaxConnections = MaxConnections;
    options.MaxConnectionsPerPeer = MaxConnectionsPerPeer;
    // Refusals are checked in order: recorded refusal, cut list, unparsable list, bad address. The
    // first that applies is the message the caller sees.
    if (!m_listenerRefusal.isEmpty()) {
        throw EListenerError(m_listenerRefusal);
    }
    if (m_allowedPeersCut) {
        throw EListenerError(AllowedPeersCutError());
    }
    try {
        options.AllowedPeers = TPeerFilter::Parse(AllowedPeers);
    } catch (const EConvertError& e) {
        throw EListenerError(Named(TSettingId::AllowedPeers) + QStringLiteral(": ") + e.Message());
    }
    if (!IsListenAddress(ListenAddress)) {
        throw EListenerError(QStringLiteral("%1: '%2' is not a valid IPv4 or IPv6 address")
                                 .arg(Named(TSettingId::ListenAddress), ListenAddress));
    }
    // Checked as read, but stored trimmed, so surrounding spaces do not reach the listener.
    options.ListenAddress = ListenAddress.trimmed();
    return options;
}

void TSysOption::Save()
{
    // The password never goes to the file in plain.
    if (!IsPasswordRecord(Password)) {
        // The field itself is replaced by the record, so CheckPassword afterwards compares against
        // the record.
        Password = MakePasswordRecord(Password);
    }
    // One key at a time, in the table's order, each written at once.
    for (const TSettingKey& key : SettingKeys()) {
        // Keys owned by the console or the driver, and System keys not marked Saved, are left
        // untouched in the file.
        if (key.Owner == TSettingOwner::System && key.Saved) {
            WriteProfileString(FileName, key.SectionName(), key.KeyName(), ValueText(key.Id));
        }
    }
}

void TSysOption::Apply(const QList<TProfileValue>& values)
{
    // Starts from the current snapshot, so request settings missing from `values` keep their
    // in-force values.
    TRequestSettings request = *InForce();
    for (const TProfileValue& value : values) {
        const TSettingKey* key = FindSetting(SysSectionName(), value.Key);
        // The values come as one flat list without sections, so a name is looked up in [SysOption]
        // first and then in [DoorlockOption].
        if (!key) key = FindSetting(DoorlockSectionName(), value.Key);
        if (!key || key->Owner != TSettingOwner::System) continue;
        int number = 0;
        TryStrToInt(value.Value, number);
        switch (key->Id) {
        case TSettingId::DoorlockPortNo: DoorlockPortNo = number; break;
        case TSettingId::PolicePortNo: PolicePortNo = number; break;
        case TSettingId::MemberPortNo: MemberPortNo = number; break;
        case TSettingId::ScanPortNo: ScanPortNo = number; break;
        case TSettingId::DelayMinutes: request.DelayMinutes = number; break;
        case TSettingId::DelayMinutes2: request.DelayMinutes2 = number; break;
        // Any non-zero number counts as true: "2" turns the setting on just as "1" does.
        case TSettingId::UseNativeDoorlockDb: request.UseNativeDoorlockDb = number != 0; break;
        case TSettingId::SaveDoorlockRecord: request.SaveDoorlockRecord = number != 0; break;
        default: break; // read only at start, and not written back by Save
        }
    }
    // Published once, after the whole list, so no reader sees a half-applied change.
    SetInForce(request);
}

QString TSysOption::ValueText(TSettingId id) const
{
    // One snapshot for the whole call, so each request field comes from the same version.
    const std::shared_ptr<const TRequestSettings> request = InForce();
    switch (id) {
    case TSettingId::Password: return Password;
    case TSettingId::DoorlockPortNo: return SettingText(DoorlockPortNo);
    case TSettingId::PolicePortNo: return SettingText(PolicePortNo);
    case TSettingId::MemberPortNo: return SettingText(MemberPortNo);
    case TSettingId::ScanPortNo: return SettingText(ScanPortNo);
    case TSettingId::ReceiveTimeout: return SettingText(ReceiveTimeout);
    case TSettingId::MaxConnections: return SettingText(MaxConnections);
    case TSettingId::MaxConnectionsPerPeer: return SettingText(MaxConnectionsPerPeer);
    case TSettingId::ListenAddress: return ListenAddress;
    case TSettingId::AllowedPeers: return AllowedPeers;
    case TSettingId::CardWaitTimeout: return SettingText(CardWaitTimeout);
    case TSettingId::LogKeepDays: return SettingText(LogKeepDays);
    case TSettingId::Language: return Language;
    case TSettingId::DelayMinutes: return SettingText(request->DelayMinutes);
    case TSettingId::DelayMinutes2: return SettingText(request->DelayMinutes2);
    case TSettingId::UseNativeDoorlockDb: return SettingText(request->UseNativeDoorlockDb);
    case TSettingId::SaveDoorlockRecord: return SettingText(request->SaveDoorlockRecord);
    default: break;
    }
    // Save only asks for System-owned keys, so the empty result only reaches callers asking about
    // other keys.
    return QString(); // not one of these settings' keys
}

bool TSysOption::CheckPassword(const QString& candidate) const
{
    return MatchesStoredPassword(Password, candidate);
}

void TSysOption::SetPassword(const QString& password)
{
    // Save writes every saved System key, not just the password, so the current port and request
    // values go to the file too.
    Password = MakePasswordRecord(password);
    Save();
}

// otherDoorlockKeys are extra names accepted in [DoorlockOption] besides the table's keys, so they
// are not reported as unknown.
QList<TSettingsProblem> CheckSettingsLayout(const TProfileText& text, const QStringList& otherDoorlockKeys)
{
    const QString sysSection = SysSectionName();
    const QString doorlockSection = DoorlockSectionName();
    const struct {
        const QString& Name;
        QStringList Known;
    } known[] = {
        {sysSection, SettingNames(sysSection)},
        {doorlockSection, SettingNames(doorlockSection) + otherDoorlockKeys},
    };
    // Who may connect, and who may reach the console: a copy of one of these
    // that is not read could be the one meant, and reading the other could
    // let in whom the operator meant to keep out. Its certificate and key
    // are not among them: off loopback the console needs both whatever they are.
    QStringList deciding;
    for (const TSettingKey& key : SettingKeys()) {
        if (key.DecidesAccess) deciding << key.KeyName();
    }
    const QString refused = QStringLiteral(",监听服务器不启动");

    QList<TSettingsProblem> problems;
    if (text.Utf16()) {
        // Every key would read as its default, AllowedPeers as everyone.
        problems.append({TLinePriority::Error,
                         QStringLiteral("Option.ini 是 UTF-16 文本,无法读取(请存为 GBK 或 UTF-8)") + refused, true});
        return problems;
    }
    // A key's problem: a warning, or for a deciding key an error that
    // keeps the listener from starting.
    auto note = [&](const QString& key, const QString& message, const QString& warning, const QString& refusal) {
        const bool refuses = deciding.contains(key, Qt::CaseInsensitive);
        problems.append({refuses ? TLinePriority::Error : TLinePriority::Warning,
                         message + (refuses ? refusal + refused : warning), refuses});
    };
    QStringList sectionsSeen; // the known sections met, by their names as the program writes them
    QStringList noted;        // "section/key" (and unknown sections) already reported: one problem each
    // Case-insensitive and true only the first time. The "/" and "[" prefixes keep stray keys and
    // unknown sections from matching a "section/key" entry.
    auto once = [&noted](const QString& what) {
        if (noted.contains(what, Qt::CaseInsensitive)) return false;
        noted << what;
        return true;
    };
    const QList<TProfileText::TSection> sections = text.Sections();
    // The deciding keys of a section the program does not read, in all its
    // copies, said with its first.
    auto lostIn = [&](const QString& unknown) {
        QStringList lost;
        for (const TProfileText::TSection& section : sections) {
            if (section.Name.isNull() || !SameName(section.Name, unknown)) continue;
            for (const QString& key : section.Keys) {
                if (deciding.contains(key, Qt::CaseInsensitive) && !lost.contains(key, Qt::CaseInsensitive)) lost << key;
            }
        }
        return lost;
    };
    for (const TProfileText::TSection& section : sections) {
        QStringList keys;
        for (const QString& key : section.Keys) {
            if (!IsCommentKey(key)) keys << key;
        }
        // A null name stands for the lines before the first section header.
        if (section.Name.isNull()) {
            for (const QString& key : keys) {
                if (once(QStringLiteral("/") + key)) {
                    note(key, QStringLiteral("Option.ini %1 在任何节之前").arg(key), QStringLiteral(",已忽略"),
                         QStringLiteral(",未读入"));
                }
            }
            continue;
        }
        const auto* own = std::find_if(std::begin(known), std::end(known),
                                       [&](const auto& k) { return SameName(k.Name, section.Name); });
        if (own == std::end(known)) {
            if (!once(QStringLiteral("[") + section.Name)) continue;
            const QStringList lost = lostIn(section.Name);
            const QString message = QStringLiteral("Option.ini [%1] 不是本程序的设置节").arg(section.Name);
            if (lost.isEmpty()) {
                problems.append({TLinePriority::Warning, message + QStringLiteral(",已忽略")});
            } else {
                problems.append({TLinePriority::Error,
                                 message + QStringLiteral(",其中的 %1 未读入").arg(lost.join(QStringLiteral(", "))) + refused,
                                 true});
            }
            continue;
        }
        // The program's own spelling of the section, so messages and sectionsSeen match however
        // the file writes the name.
        const QString& name = own->Name;
        if (sectionsSeen.contains(name)) {
            // Only the first copy of a section is read.
            for (const QString& key : keys) {
                if (once(name + QLatin1Char('/') + key)) {
                    note(key, QStringLiteral("Option.ini [%1] 出现多次,第二处的 %2").arg(name, key), QStringLiteral(" 已忽略"),
                         QStringLiteral(" 未读入"));
                }
            }
            continue;
        }
        sectionsSeen << name;
        QStringList seen;
        for (const QString& key : keys) {
            if (seen.contains(key, Qt::CaseInsensitive)) {
                // Only the first of a key is read.
                if (once(name + QLatin1Char('/') + key)) {
                    note(key, QStringLiteral("Option.ini [%1] %2 出现多次").arg(name, key), QStringLiteral(",只读入第一个"),
                         QStringLiteral(",无法确定用哪一个"));
                }
                continue;
            }
            seen << key;
            if (!own->Known.contains(key, Qt::CaseInsensitive)) {
                // The result is ignored; the call only records the key, so a repeated section
                // holding the same key does not report it a second time.
                once(name + QLatin1Char('/') + key);
                note(key, QStringLiteral("Option.ini [%1] %2 不是本程序的设置项").arg(name, key), QStringLiteral(",已忽略"),
                     QStringLiteral(",未读入"));
                continue;
            }
            bool cut = false;
            // Read only to learn whether the value was cut; the value itself is discarded.
            text.ReadString(name, key, QString(), &cut);
            // A cut AllowedPeers has a problem of its own: it stops the listener.
            const bool peers = FindSetting(name, key) == &Setting(TSettingId::AllowedPeers);
            if (cut && !peers) {
                problems.append({TLinePriority::Warning, QStringLiteral("Option.ini [%1] %2 的值超过%3字节,只读入前%3字节")
                                                             .arg(name, key)
                                                             .arg(MaxProfileValueBytes)});
            }
        }
    }
    return problems;
}

void CheckSettingsKeys(TLogFile* log, TSysOption& settings, const QStringList& otherDoorlockKeys)
{
    // The file is read again here, so this must run before ListenerOptions for its refusals to
    // stop the listener.
    for (const TSettingsProblem& problem : CheckSettingsLayout(TProfileText::FromFile(settings.FileName), otherDoorlockKeys)) {
        ReportProblem(log, problem.Priority, problem.Message);
        if (problem.Refuses) settings.RefuseListener(problem.Message);
    }
}

QString StartRefusal(const TProfileText& text, const QStringList& otherDoorlockKeys)
{
    // What a start does: read the settings, check the file, start the
    // listener with what was read.
    TSysOption settings{QString()};
    // The same order as a real start. Read's own problems are not kept, since ListenerOptions
    // checks the cut list, the peer list and the address again.
    settings.Read(text);
    for (const TSettingsProblem& problem : CheckSettingsLayout(text, otherDoorlockKeys)) {
        if (problem.Refuses) settings.RefuseListener(problem.Message);
    }
    try {
        settings.ListenerOptions();
    } catch (const EListenerError& e) {
        return e.Message();
    }
    // An empty result means a start with this text would open the listener.
    return QString();
}

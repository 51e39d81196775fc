// keystel-encoder-sim: hands on the simulated card encoder. It places and removes
// cards, plugs and unplugs the device, forces faults and shows what the
// programs wrote, working on the same state file as the libraries.

#include "encoder-sim/CardBlock.h"
#include "encoder-sim/EncoderDevice.h"
#include "encoder-sim/EncoderState.h"
#include "i18n/LanguageUnit.h"

#include <QCoreApplication>

#include <charconv>
#include <climits>
#include <cstdio>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using namespace encodersim;

namespace {

// Every verb returns 0 on success, so scripts can tell a usage mistake (2) from an unusable state
// file (1).
constexpr int kExitFailure = 1; // the state file could not be used
constexpr int kExitUsage = 2;   // bad verb or argument

// The tool's texts a person reads, for the catalogue: Chinese in the code,
// English from the catalogue. What `show` and `log` print is for scripts and
// stays as it is.
class TEncoderSimTool {
    // Gives the class a static tr() under the context TEncoderSimTool without making it a QObject;
    // the class has no other members.
    Q_DECLARE_TR_FUNCTIONS(TEncoderSimTool)
};

// Both conversions go through UTF-8, so the Chinese texts survive the trip to and from
// std::string.
std::string AsStd(const QString& text)
{
    return text.toStdString();
}

QString AsQString(const std::string& text)
{
    return QString::fromStdString(text);
}

void PrintUsage(std::ostream& out)
{
    // The %1 is filled with StatePath(), so the help names the file this run will use.
    out << AsStd(TEncoderSimTool::tr(
                    "用法: keystel-encoder-sim 动作 [参数]\n"
                    "操作 Keystel 和 Cardbench 所驱动的模拟发卡器。\n"
                    "状态文件: 设置了 $ENCODER_SIM_STATE 时用它,否则用软件包中服务的文件,\n"
                    "再否则用本程序旁的 encoder-sim.state\n"
                    "(现在是 %1)。\n"
                    "\n"
                    "  place [UID]     在发卡器上放一张空白卡,替换其上已有的卡\n"
                    "                  (UID: 8 位十六进制数字,即卡号;省略时随机)\n"
                    "  remove          从发卡器上拿走卡\n"
                    "  show            以 key=value 行打印状态: 设备、卡、数据块、状态、\n"
                    "                  蜂鸣次数、写入卡中的内容、强制的故障\n"
                    "  unplug, plug    断开或连接设备(断开时每个调用都失败)\n"
                    "  fail OP [CODE]  让 OP 返回 CODE(默认 5),直到修复;\n"
                    "                  OP 为 open、roomcard、readcard、logout 或 readdata(open 失败时\n"
                    "                  每个卡调用也失败,如同端口未打开);或\n"
                    "  fail verify     让写入落卡时损坏,而 RoomCard 和 LogoutCard 仍\n"
                    "                  返回 0,因此读回的卡与写入的不同\n"
                    "  heal [OP]       清除 OP(或 verify)的强制故障,或清除全部\n"
                    "  log             打印记录下的库调用,最早的在前\n"
                    "  reset           重新开始: 已连接、无卡、无故障、日志为空\n"
                    "  --help          本说明\n")
                    .arg(AsQString(StatePath())));
}

// Writes to stderr and returns kExitUsage, so a verb can end with return UsageError(...).
int UsageError(const QString& message)
{
    std::cerr << "keystel-encoder-sim: " << AsStd(message) << '\n'
              << AsStd(TEncoderSimTool::tr("试试 'keystel-encoder-sim --help'。")) << '\n';
    return kExitUsage;
}

QString UnknownOp(const std::string& op)
{
    // verify is listed with the ops because fail and heal accept it alongside them.
    return TEncoderSimTool::tr("未知的 OP '%1'(open、roomcard、readcard、logout、readdata、verify)").arg(AsQString(op));
}

// True only for a name in kFaultOps; fail and heal handle "verify" before calling this.
bool IsFaultOp(const std::string& op)
{
    for (const char* known : kFaultOps) {
        if (op == known) {
            return true;
        }
    }
    return false;
}

// Reads the state under the device's lock, lets `change` act on it and
// writes it back when `change` says so.
int WithState(const std::function<bool(EncoderState&)>& change)
{
    // Only StateError is caught. The change is written back only when it returns true, so show and
    // log never rewrite the file.
    try {
        LockedState locked(StatePath());
        EncoderState state = locked.Read();
        if (change(state)) {
            locked.Write(state);
        }
        return 0;
    } catch (const StateError& error) {
        std::cerr << "keystel-encoder-sim: " << error.what() << '\n';
        // rfind(..., 0) == 0 is a prefix test: only errors whose text begins with "damaged" get
        // the reset hint.
        if (std::string(error.what()).rfind("damaged", 0) == 0) {
            std::cerr << "keystel-encoder-sim: " << AsStd(TEncoderSimTool::tr("'keystel-encoder-sim reset' 会换上一个新设备")) << '\n';
        }
        return kExitFailure;
    }
}

// A verb that changed the device says what it did, once it is done.
int Said(int status, const QString& what)
{
    // Prints only on success, so a failed state change shows nothing but the error.
    if (status == 0) {
        std::cout << AsStd(what) << '\n';
    }
    return status;
}

std::string RandomUid()
{
    std::random_device random;
    char uid[16];
    // %08X pads to 8 digits, so 0x1A2B gives "00001A2B", the length that IsHex(…, 8) expects.
    std::snprintf(uid, sizeof uid, "%08X", static_cast<unsigned>(random()));
    return uid;
}

void Show(const EncoderState& state)
{
    // Every key is printed on every run in a fixed order, so scripts can parse the output by key.
    std::cout << "device=" << (state.plugged ? "plugged" : "unplugged") << '\n';
    std::cout << "card=" << (state.card ? state.card->uid : "none") << '\n';
    std::cout << "block=" << (state.card ? state.card->block : "") << '\n';
    std::cout << "status=" << (state.card ? StatusName(StatusOf(*state.card)) : "") << '\n';
    std::cout << "beeps=" << state.beeps << '\n';

    // What was written to a guest card (also when it was cancelled or
    // landed damaged); empty for no card or a blank one.
    const bool written = state.card && DecodeBlock(state.card->block).kind == kGuestCardKind;
    // A guest kind alone decides: a block damaged by verify still shows what was written, while a
    // block that fails IsHex decodes as kind -1 and counts as not written.
    const BlockFields fields = written ? DecodeBlock(state.card->block) : BlockFields{};
    const Sector sector = written ? state.card->sector : Sector{};
    auto field = [&](const char* key, const std::string& value) {
        std::cout << key << '=' << (written ? value : "") << '\n';
    };
    auto yesNo = [](bool value) { return std::string(value ? "yes" : "no"); };
    field("hotel", std::to_string(sector.hotel));
    field("cardindex", std::to_string(fields.cardIndex));
    field("lock", sector.lockNo);
    field("room", std::to_string(fields.room));
    field("start", RealTime(sector.startTime));
    field("end", RealTime(fields.endTime));
    field("deadbolt", yesNo(fields.deadbolt));
    field("guestcode", std::to_string(fields.guestCode));
    field("cancelled", yesNo(fields.cancelled));
    field("agent", std::to_string(sector.agent));

    std::string faults;
    for (const auto& [op, code] : state.faults) {
        // Faults print as op:code joined by spaces, such as "open:5 readcard:-1 verify", with
        // verify always last.
        faults += (faults.empty() ? "" : " ") + op + ':' + std::to_string(code);
    }
    if (state.verify) {
        faults += faults.empty() ? "verify" : " verify";
    }
    std::cout << "faults=" << faults << '\n';
    std::cout << "calls=" << state.calls.size() << '\n';
}

int Fail(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2) {
        return UsageError(TEncoderSimTool::tr("fail 需要 OP,至多再加一个 CODE"));
    }
    const std::string& op = args[0];
    // verify is a flag, not a code: it takes no CODE and is stored apart from the other faults.
    if (op == "verify") {
        if (args.size() > 1) {
            return UsageError(TEncoderSimTool::tr("fail verify 不带 CODE"));
        }
        return Said(WithState([](EncoderState& state) {
                        state.verify = true;
                        return true;
                    }),
                    TEncoderSimTool::tr("写入现在落卡时损坏,直到修复"));
    }
    if (!IsFaultOp(op)) {
        return UsageError(UnknownOp(op));
    }
    int code = kForcedFault;
    if (args.size() > 1) {
        const std::string& text = args[1];
        // from_chars accepts a leading '-' but not '+', and ptr must reach the end, so "12x" and
        // "+5" are both rejected.
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
        // The code must fit 16 bits because the card calls return short, so 70000 fails. 0 would
        // mean success, and for readdata 1 would read as a guest card.
        if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || code < SHRT_MIN
            || code > SHRT_MAX || code == 0 || (op == "readdata" && code == kDataGuestCard)) {
            return UsageError(op == "readdata"
                                  ? TEncoderSimTool::tr("CODE '%1' 不是失败的结果(应为非零且不为 1 的 16 位整数)").arg(AsQString(text))
                                  : TEncoderSimTool::tr("CODE '%1' 不是失败的结果(应为非零的 16 位整数)").arg(AsQString(text)));
        }
    }
    return Said(WithState([&](EncoderState& state) {
                    // Setting an op again replaces its earlier code.
                    state.faults[op] = code;
                    return true;
                }),
                TEncoderSimTool::tr("%1 现在返回 %2,直到修复").arg(AsQString(op)).arg(code));
}

int Heal(const std::vector<std::string>& args)
{
    if (args.size() > 1) {
        return UsageError(TEncoderSimTool::tr("heal 至多带一个 OP"));
    }
    if (!args.empty() && args[0] != "verify" && !IsFaultOp(args[0])) {
        return UsageError(UnknownOp(args[0]));
    }
    return Said(WithState([&](EncoderState& state) {
                    // Without OP, both the forced codes and verify are cleared; healing an op that
                    // was not failing still succeeds.
                    if (args.empty()) {
                        state.faults.clear();
                        state.verify = false;
                    } else if (args[0] == "verify") {
                        state.verify = false;
                    } else {
                        state.faults.erase(args[0]);
                    }
                    return true;
                }),
                args.empty() ? TEncoderSimTool::tr("所有强制的故障已清除")
                             : TEncoderSimTool::tr("%1 已修复").arg(AsQString(args[0])));
}

int Place(const std::vector<std::string>& args)
{
    if (args.size() > 1) {
        return UsageError(TEncoderSimTool::tr("place 至多带一个 UID"));
    }
    // The UID is checked and upper-cased here so the message names it as the card will hold it.
    if (!args.empty() && !IsHex(args[0], 8)) {
        return UsageError(TEncoderSimTool::tr("UID '%1' 不是 8 位十六进制数字").arg(AsQString(args[0])));
    }
    const std::string uid = args.empty() ? RandomUid() : Upper(args[0]);
    return Said(WithState([&](EncoderState& state) {
                    // The new blank card replaces any card already present, sector included.
                    state.card = BlankCard(uid);
                    return true;
                }),
                TEncoderSimTool::tr("空白卡 %1 已放到发卡器上").arg(AsQString(uid)));
}

int NoArguments(const std::string& verb, const std::vector<std::string>& args,
                const std::function<bool(EncoderState&)>& change)
{
    // Extra arguments are rejected before the state file is touched.
    if (!args.empty()) {
        return UsageError(TEncoderSimTool::tr("%1 不带参数").arg(AsQString(verb)));
    }
    return WithState(change);
}

} // namespace

int main(int argc, char** argv)
{
    // No settings file: Chinese unless the locale asks for English.
    QCoreApplication application(argc, argv);
    // The translation is installed before any tr() call, including the one for the usage text.
    InstallLanguage(LocaleLanguage());
    // Without a verb, the usage goes to stderr and the exit code is 2; --help sends it to stdout
    // and exits with 0.
    if (argc < 2) {
        PrintUsage(std::cerr);
        return kExitUsage;
    }
    const std::string verb = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);

    if (verb == "--help" || verb == "-h" || verb == "help") {
        PrintUsage(std::cout);
        return 0;
    }
    if (verb == "place") {
        return Place(args);
    }
    if (verb == "remove") {
        QString what = TEncoderSimTool::tr("发卡器上没有卡");
        // what starts as the no-card message and is replaced only when a card was present; the
        // state is written either way.
        const int status = NoArguments(verb, args, [&](EncoderState& state) {
            if (state.card) what = TEncoderSimTool::tr("卡 %1 已从发卡器上拿走").arg(AsQString(state.card->uid));
            state.card.reset();
            return true;
        });
        return Said(status, what);
    }
    if (verb == "show") {
        return NoArguments(verb, args, [](EncoderState& state) {
            Show(state);
            return false;
        });
    }
    if (verb == "unplug" || verb == "plug") {
        return Said(NoArguments(verb, args,
                                [&](EncoderState& state) {
                                    // One lambda serves both verbs: plugged becomes true only for
                                    // plug.
                                    state.plugged = verb == "plug";
                                    return true;
                                }),
                    verb == "plug" ? TEncoderSimTool::tr("设备已连接")
                                   : TEncoderSimTool::tr("设备已断开: 连接之前每个调用都失败"));
    }
    if (verb == "fail") {
        return Fail(args);
    }
    if (verb == "heal") {
        return Heal(args);
    }
    if (verb == "log") {
        return NoArguments(verb, args, [](EncoderState& state) {
            // Lines are printed in stored order, exactly as Run recorded them.
            for (const std::string& call : state.calls) {
                std::cout << call << '\n';
            }
            return false;
        });
    }
    if (verb == "reset") {
        if (!args.empty()) {
            return UsageError(TEncoderSimTool::tr("%1 不带参数").arg(AsQString(verb)));
        }
        try {
            // A damaged file is not read: reset is how it is replaced.
            LockedState locked(StatePath());
            // Writes a default EncoderState without calling Read, and reports through Said(0, ...)
            // because WithState is not used here.
            locked.Write(EncoderState{});
            return Said(0, TEncoderSimTool::tr("设备已重置: 已连接、无卡、无故障、日志为空"));
        } catch (const StateError& error) {
            std::cerr << "keystel-encoder-sim: " << error.what() << '\n';
            return kExitFailure;
        }
    }
    // Any other verb is a usage error that names it.
    return UsageError(TEncoderSimTool::tr("未知的动作 '%1'").arg(AsQString(verb)));
}

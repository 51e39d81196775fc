// keystel-encoder-sim: hands on the simulated card encoder. It places and removes
// cards, plugs and unplugs the device, forces faults and shows what the
// programs wrote, working on the same state file as the libraries.

#include "encoder-sim/CardBlock.h"
#include "encoder-sim/EncoderDevice.h"
#include "encoder-sim/EncoderState.h"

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

constexpr int kExitFailure = 1; // the state file could not be used
constexpr int kExitUsage = 2;   // bad verb or argument

void PrintUsage(std::ostream& out)
{
    out << "Usage: keystel-encoder-sim VERB [ARGUMENTS]\n"
           "Works the simulated card encoder that Keystel and Cardbench drive.\n"
           "State file: $ENCODER_SIM_STATE when set, else the service's file in the package,\n"
           "else encoder-sim.state beside this program\n"
           "(now "
        << StatePath()
        << ").\n"
           "\n"
           "  place [UID]     put a blank card on the encoder, replacing any card there\n"
           "                  (UID: 8 hexadecimal digits, the card number; random if omitted)\n"
           "  remove          take the card off the encoder\n"
           "  show            print the state as key=value lines: device, card, block, status,\n"
           "                  beeps, what was written to the card, forced faults\n"
           "  unplug, plug    disconnect or connect the device (unplugged, every call fails)\n"
           "  fail OP [CODE]  make OP answer CODE (default 5) until healed;\n"
           "                  OP is open, roomcard, readcard, logout or readdata (a failed\n"
           "                  open fails every card call too, as a port not opened would); or\n"
           "  fail verify     make writes land corrupted while RoomCard and LogoutCard still\n"
           "                  answer 0, so reading the card back differs\n"
           "  heal [OP]       clear the forced fault of OP (or verify), or all of them\n"
           "  log             print the recorded library calls, oldest first\n"
           "  reset           start afresh: plugged, no card, no faults, empty log\n"
           "  --help          this text\n";
}

int UsageError(const std::string& message)
{
    std::cerr << "keystel-encoder-sim: " << message << "\nTry 'keystel-encoder-sim --help'.\n";
    return kExitUsage;
}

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
    try {
        LockedState locked(StatePath());
        EncoderState state = locked.Read();
        if (change(state)) {
            locked.Write(state);
        }
        return 0;
    } catch (const StateError& error) {
        std::cerr << "keystel-encoder-sim: " << error.what() << '\n';
        if (std::string(error.what()).rfind("damaged", 0) == 0) {
            std::cerr << "keystel-encoder-sim: 'keystel-encoder-sim reset' starts a new device\n";
        }
        return kExitFailure;
    }
}

// A verb that changed the device says what it did, once it is done.
int Said(int status, const std::string& what)
{
    if (status == 0) {
        std::cout << what << '\n';
    }
    return status;
}

std::string RandomUid()
{
    std::random_device random;
    char uid[16];
    std::snprintf(uid, sizeof uid, "%08X", static_cast<unsigned>(random()));
    return uid;
}

void Show(const EncoderState& state)
{
    std::cout << "device=" << (state.plugged ? "plugged" : "unplugged") << '\n';
    std::cout << "card=" << (state.card ? state.card->uid : "none") << '\n';
    std::cout << "block=" << (state.card ? state.card->block : "") << '\n';
    std::cout << "status=" << (state.card ? StatusName(StatusOf(*state.card)) : "") << '\n';
    std::cout << "beeps=" << state.beeps << '\n';

    // What was written to a guest card (also when it was cancelled or
    // landed damaged); empty for no card or a blank one.
    const bool written = state.card && DecodeBlock(state.card->block).kind == kGuestCardKind;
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
        return UsageError("fail needs OP and at most a CODE");
    }
    const std::string& op = args[0];
    if (op == "verify") {
        if (args.size() > 1) {
            return UsageError("fail verify takes no CODE");
        }
        return Said(WithState([](EncoderState& state) {
                        state.verify = true;
                        return true;
                    }),
                    "writes now land corrupted until healed");
    }
    if (!IsFaultOp(op)) {
        return UsageError("unknown OP '" + op + "' (open, roomcard, readcard, logout, readdata, verify)");
    }
    int code = kForcedFault;
    if (args.size() > 1) {
        const std::string& text = args[1];
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
        if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || code < SHRT_MIN
            || code > SHRT_MAX || code == 0 || (op == "readdata" && code == kDataGuestCard)) {
            return UsageError("CODE '" + text + "' is not a failing result (a non-zero 16-bit integer"
                              + std::string(op == "readdata" ? ", not 1" : "") + ")");
        }
    }
    return Said(WithState([&](EncoderState& state) {
                    state.faults[op] = code;
                    return true;
                }),
                op + " now answers " + std::to_string(code) + " until healed");
}

int Heal(const std::vector<std::string>& args)
{
    if (args.size() > 1) {
        return UsageError("heal takes at most one OP");
    }
    if (!args.empty() && args[0] != "verify" && !IsFaultOp(args[0])) {
        return UsageError("unknown OP '" + args[0] + "' (open, roomcard, readcard, logout, readdata, verify)");
    }
    return Said(WithState([&](EncoderState& state) {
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
                args.empty() ? std::string("every forced fault healed") : args[0] + " healed");
}

int Place(const std::vector<std::string>& args)
{
    if (args.size() > 1) {
        return UsageError("place takes at most one UID");
    }
    if (!args.empty() && !IsHex(args[0], 8)) {
        return UsageError("UID '" + args[0] + "' is not 8 hexadecimal digits");
    }
    const std::string uid = args.empty() ? RandomUid() : Upper(args[0]);
    return Said(WithState([&](EncoderState& state) {
                    state.card = BlankCard(uid);
                    return true;
                }),
                "blank card " + uid + " placed on the encoder");
}

int NoArguments(const std::string& verb, const std::vector<std::string>& args,
                const std::function<bool(EncoderState&)>& change)
{
    if (!args.empty()) {
        return UsageError(verb + " takes no arguments");
    }
    return WithState(change);
}

} // namespace

int main(int argc, char** argv)
{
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
        std::string what = "no card on the encoder";
        const int status = NoArguments(verb, args, [&](EncoderState& state) {
            if (state.card) what = "card " + state.card->uid + " taken off the encoder";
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
                                    state.plugged = verb == "plug";
                                    return true;
                                }),
                    verb == "plug" ? "device plugged in" : "device unplugged: every call fails until plugged");
    }
    if (verb == "fail") {
        return Fail(args);
    }
    if (verb == "heal") {
        return Heal(args);
    }
    if (verb == "log") {
        return NoArguments(verb, args, [](EncoderState& state) {
            for (const std::string& call : state.calls) {
                std::cout << call << '\n';
            }
            return false;
        });
    }
    if (verb == "reset") {
        if (!args.empty()) {
            return UsageError("reset takes no arguments");
        }
        try {
            // A damaged file is not read: reset is how it is replaced.
            LockedState locked(StatePath());
            locked.Write(EncoderState{});
            return Said(0, "device reset: plugged in, no card, no faults, empty log");
        } catch (const StateError& error) {
            std::cerr << "keystel-encoder-sim: " << error.what() << '\n';
            return kExitFailure;
        }
    }
    return UsageError("unknown verb '" + verb + "'");
}

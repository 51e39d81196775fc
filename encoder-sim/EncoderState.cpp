/*
 * Keeps the simulated encoder's whole state in a line-based text file, guarded by a lock held for
 * the life of a LockedState. The constructor takes an exclusive flock on a sibling ".lock" file
 * and the destructor releases it, so Read and Write run while that lock is held. Read loads the
 * file and passes it to ParseState, which checks the header and then feeds each key=value line to
 * ApplyLine, refusing repeated keys other than call. Write renders the state with FormatState,
 * writes it to a ".tmp" file and renames that over the state file.
 */
#include "encoder-sim/EncoderState.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace encodersim {

namespace {

const char kHeader[] = "encoder-sim-state 1";

// Accepts only a whole decimal string, because from_chars must consume every character: "12 ",
// "+5" and "" all fail. On failure out is left untouched. For example, "-3" with range
// 0..LLONG_MAX fails the min check.
bool ParseNumber(const std::string& text, long long min, long long max, long long& out)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

// "verify" is not in kFaultOps, so ApplyLine refuses a fail.verify line.
bool IsFaultOp(const std::string& op)
{
    for (const char* known : kFaultOps) {
        if (op == known) {
            return true;
        }
    }
    return false;
}

// Reads errno, so callers build the message before calling close() or unlink(), either of which
// could overwrite errno.
std::string SystemError(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// One key=value line into the state; false when it does not belong there.
bool ApplyLine(EncoderState& state, const std::string& key, const std::string& value)
{
    // Holds the fail.*, hotel and agent values before narrowing. Their checked ranges keep the
    // later casts to int lossless.
    long long number = 0;
    if (key == "device") {
        if (value != "plugged" && value != "unplugged") {
            return false;
        }
        state.plugged = value == "plugged";
        return true;
    }
    if (key == "beeps") {
        // A negative count is refused.
        return ParseNumber(value, 0, LLONG_MAX, state.beeps);
    }
    if (key == "card") {
        if (value == "none") {
            state.card.reset();
            return true;
        }
        if (!IsHex(value, 8)) {
            return false;
        }
        // The uid is stored upper-cased, so "ab12cd34" and "AB12CD34" load the same card. The
        // other members start empty and are filled by the later card lines.
        state.card = Card{Upper(value), {}, {}};
        return true;
    }
    if (key == "call") {
        state.calls.push_back(value);
        // The line is stored even when it overflows. Returning false makes ParseState reject any
        // file with more than kMaxCalls call lines.
        return state.calls.size() <= kMaxCalls;
    }
    if (key == "verify") {
        state.verify = true;
        // Only "on" is valid. This matches FormatState, which writes the key only when verify is
        // set.
        return value == "on";
    }
    if (key.rfind("fail.", 0) == 0) {
        const std::string op = key.substr(5);
        // The code must fit in a short and be non-zero. For example, fail.open=-5 stores -5, while
        // fail.open=0 and fail.open=40000 are both refused.
        if (!IsFaultOp(op) || !ParseNumber(value, SHRT_MIN, SHRT_MAX, number) || number == 0) {
            return false;
        }
        state.faults[op] = static_cast<int>(number);
        return true;
    }
    // The rest describes the card and needs one.
    if (!state.card) {
        // A card field that comes before the card line, or after card=none, is damage. FormatState
        // writes card first, so its own output always passes this check.
        return false;
    }
    Card& card = *state.card;
    if (key == "block") {
        card.block = value;
        // The value is assigned before it is checked. A bad block makes ParseState throw, so the
        // partial state is never returned.
        return IsHex(value, 32);
    }
    if (key == "hotel" || key == "agent") {
        if (!ParseNumber(value, INT_MIN, INT_MAX, number)) {
            return false;
        }
        (key == "hotel" ? card.sector.hotel : card.sector.agent) = static_cast<int>(number);
        return true;
    }
    if (key == "lock") {
        card.sector.lockNo = value;
        // An empty value is allowed because FormatState writes lock= and start= even when they are
        // unset.
        return value.empty() || IsLockNumber(value);
    }
    if (key == "start") {
        card.sector.startTime = value;
        return value.empty() || IsCardTime(value);
    }
    return false;
}

} // namespace

// Newlines become spaces, so each call stays on one call= line. Dropping entries from the front
// keeps the newest kMaxCalls.
void EncoderState::RecordCall(const std::string& line)
{
    std::string clean = line;
    for (char& c : clean) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    calls.push_back(clean);
    while (calls.size() > kMaxCalls) {
        calls.pop_front();
    }
}

std::string StatePath()
{
    if (const char* env = std::getenv("ENCODER_SIM_STATE"); env && *env) {
        return env;
    }
    if (const char* built = KEYSTEL_ENCODER_SIM_STATE; *built) {
        return built;
    }
    char exe[PATH_MAX];
    // readlink does not NUL-terminate, so the returned length is used directly. If it fails, the
    // fallback name is relative to the working directory.
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        return "encoder-sim.state";
    }
    std::string dir(exe, static_cast<std::size_t>(length));
    // Keeps the trailing slash: "/opt/x/bin/tool" becomes "/opt/x/bin/". With no slash, npos+1
    // wraps to 0 and the whole string is erased.
    dir.erase(dir.rfind('/') + 1);
    return dir + "encoder-sim.state";
}

// Keys come out in an order ParseState accepts: the card line before its fields, each key once,
// faults in map order, and calls last, oldest first.
std::string FormatState(const EncoderState& state)
{
    std::ostringstream out;
    out << kHeader << '\n';
    out << "device=" << (state.plugged ? "plugged" : "unplugged") << '\n';
    out << "beeps=" << state.beeps << '\n';
    if (state.card) {
        const Card& card = *state.card;
        out << "card=" << card.uid << '\n' << "block=" << card.block << '\n';
        out << "hotel=" << card.sector.hotel << '\n' << "lock=" << card.sector.lockNo << '\n';
        out << "start=" << card.sector.startTime << '\n' << "agent=" << card.sector.agent << '\n';
    } else {
        out << "card=none\n";
    }
    for (const auto& [op, code] : state.faults) {
        out << "fail." << op << '=' << code << '\n';
    }
    if (state.verify) {
        out << "verify=on\n";
    }
    for (const std::string& call : state.calls) {
        out << "call=" << call << '\n';
    }
    return out.str();
}

EncoderState ParseState(const std::string& text, const std::string& path)
{
    EncoderState state;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        throw StateError("damaged state file " + path + ": line 1 is not \"" + kHeader + "\"");
    }
    std::set<std::string> seen;
    int number = 1;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        // Only call may repeat, and the set insert doubles as the duplicate check.
        const bool repeated = key != "call" && !seen.insert(key).second;
        // When there is no '=', the npos test short-circuits, so substr(equals + 1) is never
        // reached.
        if (equals == std::string::npos || repeated || !ApplyLine(state, key, line.substr(equals + 1))) {
            throw StateError("damaged state file " + path + ": line " + std::to_string(number) + " \""
                             + line.substr(0, 80) + "\"");
        }
    }
    // A card line with no block line leaves the block empty, and that is caught here.
    if (state.card && !IsHex(state.card->block, 32)) {
        throw StateError("damaged state file " + path + ": the card has no block");
    }
    return state;
}

LockedState::LockedState(std::string path)
    : m_path(std::move(path))
{
    const std::string lockPath = m_path + ".lock";
    // O_NOFOLLOW makes the open fail if the lock path is a symbolic link.
    m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (m_lockFd < 0) {
        throw StateError(SystemError("cannot open the lock file", lockPath));
    }
    int rc;
    // Blocks until no other holder has the lock, and retries when a signal interrupts the wait.
    do {
        rc = ::flock(m_lockFd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const std::string message = SystemError("cannot lock", lockPath);
        ::close(m_lockFd);
        throw StateError(message);
    }
}

LockedState::~LockedState()
{
    // Closing the descriptor releases the lock.
    ::close(m_lockFd);
}

EncoderState LockedState::Read() const
{
    // A missing file gives a fresh default device. Any other open failure throws.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return EncoderState{};
        }
        throw StateError(SystemError("cannot read the state file", m_path));
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        // EINTR retries the read. A return of 0 is end of file.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const std::string message = SystemError("cannot read the state file", m_path);
            ::close(fd);
            throw StateError(message);
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ParseState(text, m_path);
}

void LockedState::Write(const EncoderState& state) const
{
    // Only the holder of the lock writes, so one temporary name suffices;
    // one left behind by a crashed writer is simply truncated. A symbolic
    // link planted there is refused rather than followed.
    const std::string temp = m_path + ".tmp";
    const std::string text = FormatState(state);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        throw StateError(SystemError("cannot write the state file", temp));
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            const std::string message = SystemError("cannot write the state file", temp);
            ::close(fd);
            ::unlink(temp.c_str());
            throw StateError(message);
        }
        done += static_cast<std::size_t>(put);
    }
    // The result of close is checked too, because some write errors are reported only there.
    if (::close(fd) != 0 || ::rename(temp.c_str(), m_path.c_str()) != 0) {
        const std::string message = SystemError("cannot replace the state file", m_path);
        ::unlink(temp.c_str());
        throw StateError(message);
    }
}

} // namespace encodersim

#pragma once
// The simulated device's state and its file.
//
// One file holds the whole device, so that every process that loads the
// libraries (and the keystel-encoder-sim tool) sees the same encoder. It is
// named by ENCODER_SIM_STATE, looked up at every call, else by the file the
// build chose (the package's service file), else encoder-sim.state beside the
// running executable. A missing file is a fresh device: plugged, no card.
//
// Each change runs under an exclusive flock on "<state>.lock" (a separate
// file, because the state file itself is replaced and a lock on the old
// inode would not exclude a process that opens the new one) and replaces the
// state file with rename() from "<state>.tmp" in the same folder, so a reader
// sees either the old or the new state, never a torn one.
//
// File format, one key=value a line after the first line "encoder-sim-state 1":
//   device=plugged|unplugged, beeps=N, card=UID|none, then with a card:
//   block=, hotel=, lock=, start=, agent=; fail.OP=CODE per forced fault,
//   verify=on, call=TEXT per recorded call (oldest first). Anything else
//   makes the file damaged: it is reported, never silently replaced.

#include "encoder-sim/CardBlock.h"

#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace encodersim {

// The operations that `fail OP` can force to fail, besides "verify".
inline const char* const kFaultOps[] = {"open", "roomcard", "readcard", "logout", "readdata"};
constexpr std::size_t kMaxCalls = 50;

struct EncoderState {
    bool plugged = true;
    long long beeps = 0;
    std::optional<Card> card;
    std::map<std::string, int> faults; // op -> forced result
    bool verify = false;               // writes land corrupted
    std::deque<std::string> calls;     // the last kMaxCalls calls, oldest first

    void RecordCall(const std::string& line);
};

// A state file that cannot be read, parsed or written.
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ENCODER_SIM_STATE when set and not empty, else the build's choice
// (KEYSTEL_ENCODER_SIM_STATE) when not empty, else encoder-sim.state beside
// the running executable.
std::string StatePath();

std::string FormatState(const EncoderState& state);
// Throws StateError naming the path and the first bad line.
EncoderState ParseState(const std::string& text, const std::string& path);

// Holds the device's lock for as long as it lives.
class LockedState {
public:
    explicit LockedState(std::string path);
    ~LockedState();
    LockedState(const LockedState&) = delete;
    LockedState& operator=(const LockedState&) = delete;

    const std::string& Path() const { return m_path; }
    // A fresh device when the file is missing; StateError when it is damaged.
    EncoderState Read() const;
    void Write(const EncoderState& state) const;

private:
    std::string m_path;
    int m_lockFd = -1;
};

} // namespace encodersim

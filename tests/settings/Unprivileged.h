#pragma once
// Read-only files and folders only refuse writes to a process that cannot
// override file permissions. Tests often run as root, which can; the body
// given here runs on a thread of its own that has given up those
// capabilities (capabilities belong to a thread), as the service's own user
// would be. Errors of the body reach the caller.

#include <QFile>
#include <QString>

#include <exception>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

template <typename Body>
void RunUnprivileged(Body&& body)
{
    std::exception_ptr error;
    std::thread thread([&] {
        try {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
            if (::syscall(SYS_capget, &header, data) == 0) {
                for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                    const unsigned bit = 1u << (cap % 32);
                    data[cap / 32].effective &= ~bit;
                    data[cap / 32].permitted &= ~bit;
                    data[cap / 32].inheritable &= ~bit;
                }
                ::syscall(SYS_capset, &header, data);
            }
            body();
        } catch (...) {
            error = std::current_exception();
        }
    });
    thread.join();
    if (error) std::rethrow_exception(error);
}

// Whether an unprivileged writer could open the file for writing (or create
// it): the precondition of every read-only test.
inline bool UnprivilegedCanWrite(const QString& fileName)
{
    bool canWrite = false;
    RunUnprivileged([&] {
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        canWrite = fd >= 0;
        if (fd >= 0) ::close(fd);
    });
    return canWrite;
}

#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace keyloom {

// The file a process runs, as its /proc/<pid>/exe leads to it.
struct ProgramFile {
    dev_t device = 0;
    ino_t inode = 0;
    // The file has no name left: it was removed, or replaced by a new file under its name.
    bool deleted = false;
    // The link's text; the kernel adds " (deleted)" to the name of a file that lost it.
    QString path;

    bool operator==(const ProgramFile &) const = default;
};

struct ProcessRecord {
    pid_t pid = 0;
    uid_t realUid = 0;
    ProgramFile program;
    // The inode of its network namespace (/proc/<pid>/ns/net); 0 when it cannot be read.
    ino_t networkNamespace = 0;

    bool operator==(const ProcessRecord &) const = default;
};

// One process, held so that a signal can never reach another process that later gets the same pid.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;
    // True when the signal was delivered.
    virtual bool signal(int signal) = 0;
    // Waits at most `timeout` for the process to end; true once it has.
    virtual bool waitForEnd(std::chrono::milliseconds timeout) = 0;
};

// The processes of this machine, as far as they can be read.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // This process; none when its own program cannot be read.
    virtual std::optional<ProcessRecord> ownProcess() = 0;
    virtual std::vector<ProcessRecord> processes() = 0;
    // A handle on the listed process; none once it has ended or when its pid no longer shows that record.
    virtual std::unique_ptr<ProcessHandle> open(const ProcessRecord &process) = 0;
};

// The live table: /proc for the records, pidfds for the handles.
class ProcProcessTable final : public ProcessTable {
public:
    std::optional<ProcessRecord> ownProcess() override;
    std::vector<ProcessRecord> processes() override;
    std::unique_ptr<ProcessHandle> open(const ProcessRecord &process) override;

    // The record behind /proc/<pid>; none when the process has ended or cannot be read.
    static std::optional<ProcessRecord> read(pid_t pid);
};

} // namespace keyloom

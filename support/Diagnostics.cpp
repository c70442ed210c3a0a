#include "support/Diagnostics.h"

#include "support/CUniqueFd.h"
#include "support/Format.h"
#include "support/NamedFile.h"
#include "support/TextCodec.h"
#include "support/UserInterface.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr std::size_t kLogEntryLimit = 40959;

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

}  // namespace

std::string StateDir()
{
    const std::string home = EnvOr("HOME", ".");
    // With HOME=/home/a and no XDG_STATE_HOME this gives /home/a/.local/state/kobalin.
    return EnvOr("XDG_STATE_HOME", home + "/.local/state") + "/kobalin";
}

std::string LogFilePath()
{
    if (const char* path = std::getenv("KOBALIN_LOG"); path != nullptr && *path != '\0')
        return path;
    return StateDir() + "/cs.err";
}

void LogError(const char* format, ...)
{
    const std::string path = LogFilePath();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // Owner-only, like the trace: the failed statements carry staff passwords' hashes and ID
    // numbers. A FIFO or a device is refused: writing to it could hold the run, locks and all.
    const NamedFile file = OpenNamedFile(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (!file.Usable()) {
        std::fputs(("fail to open " + path).c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    va_list args;
    va_start(args, format);
    std::string entry = FormatTextV(format, args);
    va_end(args);
    if (entry.size() > kLogEntryLimit)
        entry.resize(kLogEntryLimit);
    entry += '\n';
    WriteAll(file.fd.get(), entry);
}

void ConsoleTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(format, args);
    va_end(args);

    // The file keeps the system's GBK, like the log; a terminal shows its own character set.
    const char* traceFile = std::getenv("KOBALIN_TRACE");
    if (traceFile != nullptr && *traceFile != '\0') {
        const NamedFile file = OpenNamedFile(traceFile, O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (file.Usable())
            WriteAll(file.fd.get(), text);
        return;
    }
    AppUserInterface().Trace(text);
}

void WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from `done`; an error leaves
        // the rest unwritten.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

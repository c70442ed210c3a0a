#pragma once
#include "support/CUniqueFd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// A folder that only its user can change, opened once and then used through its descriptor:
// whatever is renamed around it afterwards, every file is looked up in the folder that was
// checked. Trusted is a folder of the user's own that nobody else may write to (a link is
// followed, and where it leads is what counts). Each file of it is opened without following
// a link and checked through the descriptor it was opened with.
class CPrivateFolder {
public:
    // What the folder or a file of it was found to be.
    struct Verdict {
        enum Kind {
            trusted,
            missing,       // nothing there
            foreign,       // it belongs to another user (`owner`)
            shared,        // others may write to it (a folder) or read or write it (a file): `mode`
            symbolicLink,  // a file that is a symbolic link
            notOneOfUs,    // not a folder, or a file that is not a regular file
            unreadable,    // it cannot be opened: `error`
        };
        Kind kind = trusted;
        bool folder = true;  // of the folder, else of a file of it
        uid_t owner = 0;
        mode_t mode = 0;
        int error = 0;

        bool Trusted() const { return kind == trusted; }
        // What is wrong, in English, to follow the name ("belongs to another user (nobody)");
        // empty when trusted.
        std::string Text() const;
    };

    // Opens the folder at `path` and checks it; only a trusted one stays open.
    Verdict Open(const std::string& path);
    bool IsOpen() const { return m_fd.valid(); }
    int Fd() const { return m_fd.get(); }

    // Opens the file `name` of the open folder with `flags` (never following a link, never
    // waiting) and checks it: a regular file of the user's own that nobody else may read or
    // write. `status` gets what the descriptor says about it; `fd` only a trusted file.
    Verdict OpenFile(const std::string& name, int flags, CUniqueFd& fd, struct stat* status = nullptr) const;

    // A name for `name` in this folder that leads through the folder's descriptor, for a
    // library that opens files by name (SQLite): /proc/self/fd/N/name. Valid while open.
    std::string PinnedPath(const std::string& name) const;

private:
    CUniqueFd m_fd;
};

// The name of the user `owner`, or "uid N" for one without a name.
std::string UserName(uid_t owner);

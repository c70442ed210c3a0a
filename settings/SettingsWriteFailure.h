#pragma once
#include <string>

struct ConnectionSettings;

// Why system.cfg could not be written: what the program could not do, the file or directory
// concerned, and the words of SQLite or the system where they said something. Each front end
// words it in its own language.
struct SettingsWriteFailure {
    enum Reason {
        none,
        nulInValue,        // a value holds a NUL character
        linkLoop,          // the symbolic links of `path` go round in a loop
        foreignLink,       // the symbolic link `path` belongs to another user (`detail`)
        foreignTarget,     // `target`, where the link `path` leads, belongs to another user (`detail`)
        cannotCreate,      // no new file could be made in the directory `path`
        cannotOpen,        // the new file `path` could not be opened as a database
        notWritten,        // the rows could not be written into `path`
        cannotClose,       // the new file `path` could not be closed
        cannotGiveAccess,  // `path` could not get the access rights of `target`
        cannotFlush,       // `path` could not be flushed to the disk
        cannotReplace,     // `target` could not be replaced by the new file
        runBusy,           // a run of the installation in `path` (with its '/'), where `target` lies, holds its lock
        foreignFolder,     // the folder `path` belongs to another user (`detail`)
        sharedFolder,      // others may write to the folder `path` (`detail`: its mode)
    };

    Reason reason = none;
    std::string path;     // file names are bytes of the file system (UTF-8 here)
    std::string target;   // the file being replaced
    std::string detail;   // SQLite's own words, the owner of a link or file not followed, or empty
    int systemError = 0;  // errno of the failed call, or 0

    explicit operator bool() const { return reason != none; }
};

// The reason in English, as the command-line tool reports it.
std::string EnglishReason(const SettingsWriteFailure& failure);

// The reason in Chinese, GBK, as the desktop program shows it in its boxes. SQLite's own
// words are kept as they come.
std::string ChineseReason(const SettingsWriteFailure& failure);

// Whether the user was refused the rights a save needs: to make a file in the directory of
// system.cfg, to replace it there, or to give the new file the old one's owner.
bool RefusedRights(const SettingsWriteFailure& failure);

// For a refusal of rights, who may save there and how, for the command-line tool: as root
// ("sudo kobalin-cli --dir DIR config set ..."), or in an installation of one's own (--dir,
// KOBALIN_DIR); empty for any other failure.
std::string EnglishSaveAdvice(const SettingsWriteFailure& failure);

// The same in Chinese, GBK, for the desktop's box, with the command to type holding the
// values that were entered (the password is asked for by the command itself).
std::string ChineseSaveAdvice(const SettingsWriteFailure& failure, const ConnectionSettings& entered);

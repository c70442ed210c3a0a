#pragma once
#include <string>
#include <string_view>

// The system's own texts, written once, readable, in Messages.cpp. Inside the program text
// is GBK: MsgText gives each one converted, the whole table converted once on first use.
enum class Msg {
    // the migration
    openTargetTrace,
    openSourceTrace,
    openFailed,
    openSourceFailed,
    migrated,
    selectError,
    csbChanged,
    // the restore
    restoreTitle,
    restoreMessage,
    phaseConnect,
    phaseTableno,
    phaseSyspara,
    phaseLotcate,
    phaseOpright,
    phaseOtherpara,
    phaseOperator,
    phaseCodetable,
    phaseCaipu,
    phaseTables,
    phaseDicttype,
    restored,
    noSection,
    deleteError,
    insertError,
    rowError,
    waitingForServer,
    waitingForTable,
    // entering the connection
    passwordsDiffer,
    notGbk,
    hasNul,
    tooLong,
    saveFailed,
    // a run that cannot start
    cfgNoPermission,
    cfgNotSettings,
    cfgCodeMissing,
    cfgNulInValue,
    cfgNoServer,
    cfgNoDatabase,
    runBusy,
    runBusyHere,
    runBusyOnServer,
    runLockFailed,
    runLockLost,
    // why system.cfg was not saved (the desktop's words)
    saveNulInValue,
    saveLinkLoop,
    saveForeignLink,
    saveForeignTarget,
    saveCannotCreate,
    saveCannotOpen,
    saveNotWritten,
    saveCannotClose,
    saveCannotGiveAccess,
    saveCannotFlush,
    saveCannotReplace,
    folderForeign,
    folderShared,
    systemNoPermission,
    systemReadOnly,
    systemDiskFull,
    systemNoDirectory,
    systemNotADirectory,
    systemIsADirectory,
    // snapshots and undo
    snapshotFailed,
    snapshotReadFailed,
    jobInit,
    jobMigrate,
    jobRestore,
    jobUndo,
    undoTitle,
    undoMessage,
    snapshotTitle,
    snapshotMessage,
    phaseReadTables,
    undoAsk,
    undone,
    undoFailed,
    undoNone,
    undoNotFound,
    undoDamaged,
    undoOtherDatabase,
    undoColumns,
    undoFolderRefused,
    undoFileRefused,
    count
};

// The text in the system code page (GBK).
const std::string& MsgText(Msg id);

// The text as it is written in the source (UTF-8).
std::string_view MsgSource(Msg id);

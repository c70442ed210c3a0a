#pragma once
#include "common/ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

// Another process that keeps putting `versions` (files) over `target` in turn until it is
// destroyed: in place (the file stays the same file and is overwritten, as dd conv=notrunc
// does), as fast as it can or 512 KB at a time with a pause of 0.7 s after each block (as
// rsync --inplace or a network share that stalls does), or by rename (each time a whole new
// file takes the name).
class FileRewriter {
public:
    enum Mode { inPlace, inPlacePausing, byRename };

    FileRewriter(const std::string& target, const std::vector<std::string>& versions, Mode mode);
    ~FileRewriter();
    FileRewriter(const FileRewriter&) = delete;
    FileRewriter& operator=(const FileRewriter&) = delete;

private:
    std::unique_ptr<ChildProcess> m_loop;
};

// Writes two versions of the fixture system-big.csb with the same layout that differ in each
// of the 20,000 records of caipu: its datelastedit reads \\POS-SERVER\... in the first and
// \\POS-BACKUP\... in the second, so that copied rows tell which version they came from.
void WriteBigCsbVersions(const std::string& first, const std::string& second);

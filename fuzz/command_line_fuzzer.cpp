// kobalin-cli's command line: any arguments are read without an exception escaping and
// without running a job, end in a job or a usage exit code, and a password offered as an
// argument is never repeated in what the tool prints.
#include "FuzzCheck.h"
#include "cli/CommandLine.h"
#include "cli/ExitCodes.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

// Stands for a password: control bytes that no help text or message holds by itself.
constexpr std::string_view kMarker = "\x01secret\x02";

// Puts the marker wherever an argument offers a password: "-p V", "--password V",
// "--password=V", "-pV".
void MarkPasswords(std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string& arg = args[i];
        if ((arg == "-p" || arg == "--password") && i + 1 < args.size())
            args[i + 1] = kMarker;
        else if (arg.starts_with("--password="))
            arg = "--password=" + std::string(kMarker);
        else if (arg.starts_with("-p") && arg.size() > 2 && arg[2] != '-')
            arg = "-p" + std::string(kMarker);
    }
}

}  // namespace

// Input: the arguments, separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = FuzzText(data, size);
    std::vector<std::string> args{"kobalin-cli"};
    std::size_t start = 0;
    for (std::size_t end = text.find('\0'); end != std::string_view::npos; end = text.find('\0', start)) {
        args.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size())
        args.emplace_back(text.substr(start));
    MarkPasswords(args);

    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    FuzzCheck(line.job || line.exitCode == kExitOk || line.exitCode == kExitUsage,
              "a line without a job ends with 0 or 2");
    FuzzCheck(!line.job || line.complaint.empty(), "a job comes without a complaint");
    for (const std::string& said : {out.str(), err.str(), line.complaint})
        FuzzCheck(said.find(kMarker) == std::string::npos, "a password argument is not repeated");
    return 0;
}

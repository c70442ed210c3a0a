#pragma once
#include "settings/CInstallation.h"

#include <string>

// What is wrong with system.cfg, in one line for a terminal (without its line end), then
// `consequence` and, with `remedy`, what to do about it; empty when the file is usable.
std::string CfgProblemLine(const CInstallation& installation, const CfgCheck& check,
                           const std::string& consequence = {}, bool remedy = true);

// Says on standard error which time limits set in the environment or the profile are passed
// over, and what is used instead.
void WarnOfPassedOverTimeLimits(const CInstallation& installation);

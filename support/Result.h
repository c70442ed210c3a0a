#pragma once

// What the system's steps and jobs return: small integers, kept as the suite has always had
// them. A step with more ways to fail names its own beside these (CSeedTable). Yes/no
// answers, such as whether a file is there, are 1 and 0 and are not results.
inline constexpr int kResultOk = 1;       // done
inline constexpr int kResultFailed = -1;  // not done; said in a box or a trace where the step says so

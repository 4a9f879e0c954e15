#pragma once
// What the machine is: the hardware description logged at start-up and sent with reports, and the one-line
// summary of the log's "SYSTEM INFO" block. Read from /etc/os-release, uname, /proc/cpuinfo and
// /proc/meminfo.

#include <string>

// The description as JSON text: operating system, memory, processor and video controller.
std::string QueryWmiSystemInfo();
// "OS: ..., RAM: ... MB, CPU: ..., GPU: ..." on one line.
std::string GetSystemInfoSummary();

// The two forms of a report: text for people, one JSON document for tools.
#ifndef CI_INSPECT_RENDER_H
#define CI_INSPECT_RENDER_H

#include <string>

#include "report.h"

namespace ci_inspect {

// What a report's buffer starts with: room for the usual report, so that it
// is built with one allocation and few or no regrowths.
constexpr size_t kReportReserve = 2048;

// Lines, each ending in a line feed.
std::string renderText(const FileReport &report);

// One JSON document on one line, without the final newline.
std::string renderJson(const FileReport &report);

} // namespace ci_inspect

#endif

// The two forms of a report: text for people, one JSON document for tools.
#ifndef CI_INSPECT_RENDER_H
#define CI_INSPECT_RENDER_H

#include <string>

#include "report.h"

namespace ci_inspect {

// Lines, each ending in a line feed.
std::string renderText(const FileReport &report);

// One JSON document on one line, without the final newline.
std::string renderJson(const FileReport &report);

} // namespace ci_inspect

#endif

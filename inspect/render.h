// The two forms of a report: text for people, one JSON document for tools.
#ifndef CI_INSPECT_RENDER_H
#define CI_INSPECT_RENDER_H

#include <cstdio>
#include <string>

#include "inspect.h"

namespace ci_inspect {

void renderText(std::FILE *out, const FileReport &report);

// One JSON document on one line, without the final newline.
std::string renderJson(const FileReport &report);

} // namespace ci_inspect

#endif

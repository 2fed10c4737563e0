// The inspection library's version text, for its own code: the exported
// ciInspectVersionString answers the same, and a call of it from inside
// would go through the dynamic symbol table.
#pragma once

namespace ci_inspect {

const char *versionText() noexcept;

} // namespace ci_inspect

#pragma once
// Windows side of the platform seam: the command line a child is started with. No <windows.h>
// here, so that the testkit's own child runner can share it.
#include <string>

namespace ormolt::platform::windows {

// Appends one argument so that the child's command-line parser gives it back unchanged:
// quoted when it is empty or holds blanks or quotes, backslashes doubled only where they
// precede a quote or the closing quote.
void append_quoted(std::wstring &line, const std::wstring &argument);

} // namespace ormolt::platform::windows

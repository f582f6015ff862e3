// The program's entry on Windows: wmain, since the narrow main would get the arguments in the
// ANSI code page, which cannot hold every name a path may carry.
#include "platform/platform.h"

int wmain(int argc, wchar_t **argv) {
    ormolt::platform::prepare_standard_streams();
    std::vector<std::string> arguments;
    // Unpaired surrogates in an argument become U+FFFD.
    for (int i = 1; i < argc; ++i)
        arguments.push_back(ormolt::platform::path_text(std::filesystem::path(argv[i])));
    return ormolt::platform::program_main(std::move(arguments));
}

// Entry of ormolt-build: the platform's entry decodes the arguments; the run takes them.
#include "cli/entry.h"
#include "platform/platform.h"

int ormolt::platform::program_main(std::vector<std::string> arguments) {
    return run_ormolt_build(arguments);
}

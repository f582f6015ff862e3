// The program's entry on POSIX: the arguments are bytes, handed over as they are.
#include "platform/platform.h"

int main(int argc, char **argv) {
    ormolt::platform::prepare_standard_streams();
    return ormolt::platform::program_main(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

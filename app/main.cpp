#include <cstdio>
#include <cstdlib>

#include "app/Application.hpp"
#include "app/TerminationSignals.hpp"

int main(int argc, char** argv) {
    quorvel::TerminationSignals::holdUntilForwarded();
    quorvel::Application application(argc, argv);
    const int status = application.exec();
    // The library is written and the windows' frames saved. A separation step or an analysis may
    // still run on its own thread, inside libraries whose globals a normal exit would tear down
    // under it; the process ends here instead, without running those destructors.
    std::fflush(nullptr);
    std::_Exit(status);
}

// The program `tankora` (host/host_runner.h).
#include "host/host_runner.h"

int main(int argc, char** argv) {
    return tankora::host::main(argc, argv);
}

// deskstart: prepares the process and hands it to the client's QML.
#include "deskstart/launcher.h"

int main(int argc, char** argv) {
    return nuvex::orvo::client::deskstart::run(argc, argv);
}

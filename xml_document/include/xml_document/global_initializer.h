// Start and stop of the three XML libraries for the whole process.
//
// Constructing a GlobalInitializer starts Xerces-C, then Xalan-C, then
// XML-Security-C; destroying it stops them in the reverse order. The program
// makes one before any XML work, on the main thread, and keeps it until no
// document, transformer or signature is left.
#pragma once

namespace nuvex::orvo::xml {

class DocumentFactory {
public:
    class GlobalInitializer {
    public:
        GlobalInitializer();
        ~GlobalInitializer();
        GlobalInitializer(const GlobalInitializer&) = delete;
        GlobalInitializer& operator=(const GlobalInitializer&) = delete;
    };
};

// For hosts of separately loaded modules that each need the libraries (the
// QML plug-ins): starts them on the first call, from any thread, and never
// stops them, since Xalan-C allows one start per process. A program that
// owns a GlobalInitializer never calls this.
void startLibrariesOnce();

}  // namespace nuvex::orvo::xml

// GlobalInit: libcurl's process-wide initialisation, counted.
//
// Every object of the wrappers that uses libcurl holds a reference, so
// libcurl is initialised before the first of them is made and cleaned up
// after the last one goes; a later object initialises it again. Code that
// keeps native libcurl handles of its own (the HTTP client's handle pool)
// holds a reference for as long as it keeps them. Thread-safe.
#pragma once

#include <memory>

namespace nuvex::curl {

class GlobalInit {
public:
    // The present initialisation, or a new one.
    static std::shared_ptr<GlobalInit> acquire();

    GlobalInit(const GlobalInit&) = delete;
    GlobalInit& operator=(const GlobalInit&) = delete;
    ~GlobalInit();

private:
    GlobalInit();
};

}  // namespace nuvex::curl

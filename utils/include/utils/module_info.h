// ModuleInfoImpl: the version record of a program file.
//
// Every executable and shared library built here carries a version record of
// its own: an ELF note (owner "ORVO") written at build time by
// orvo_attach_version (cmake/OrvoVersion.cmake) from the project version, the
// product and company names and the target's name. moduleInfo reads it back
// by parsing the file; the file is never run or loaded.
//
// A file without a record, a file that is not ELF or is damaged, and a path
// that does not exist all give a record with every field absent; a field the
// record does not hold stays absent alone. Nothing throws.
//
// instance() is the one instance of a program file (see DirsImpl::instance);
// it lives until the process ends and may be used from any thread.
#pragma once

#include "utils/dirs.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nuvex::orvo {

struct ModuleVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;

    friend bool operator==(const ModuleVersion&, const ModuleVersion&) = default;
};

// The four numbers joined by ".", as in "2.0.0.0".
std::string toString(const ModuleVersion& version);

struct ModuleInfo {
    std::optional<ModuleVersion> fileVersion;
    std::optional<ModuleVersion> productVersion;
    std::optional<std::string> productName;   // UTF-8
    std::optional<std::string> internalName;  // the build target's name
    std::optional<std::string> companyName;
};

class ModuleInfoImpl {
public:
    virtual ~ModuleInfoImpl() = default;

    // The record of the file at `path`; an empty path means the program file
    // that holds this code (DirsImpl::modulePath).
    virtual ModuleInfo moduleInfo(const std::filesystem::path& path) const = 0;

    ORVO_MODULE_LOCAL static const ModuleInfoImpl& instance();
};

namespace detail {
// Module information whose empty path means `dirs.modulePath()`; `dirs`
// outlives the result.
std::unique_ptr<ModuleInfoImpl> makeModuleInfoImpl(const DirsImpl& dirs);
}  // namespace detail

ORVO_MODULE_LOCAL inline const ModuleInfoImpl& ModuleInfoImpl::instance() {
    static const std::unique_ptr<ModuleInfoImpl> info = detail::makeModuleInfoImpl(DirsImpl::instance());
    return *info;
}

}  // namespace nuvex::orvo

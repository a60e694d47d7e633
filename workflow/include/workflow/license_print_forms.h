// The print forms of the state register of issued licences: a set
// (ILicensePrintForms) as the licence-register actions of the core return
// it, and its elements (ILicensePrintForm). Both are held by shared handle;
// the workflow actions only read them. The operations are declared in the
// order of their virtual slots, the destructor of the set last.
//
// DummyLicensePrintForms is the empty set: no forms, an empty not-found form
// (one empty text shared by every set for the program's lifetime).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nuvex::orvo::workflow::action {

class ILicensePrintForm {
public:
    virtual const std::string& licenseNumber() const = 0;
    // The content of the print form: bytes, not necessarily text.
    virtual const std::string& printForm() const = 0;
    virtual const std::string& printFormType() const = 0;
    virtual ~ILicensePrintForm() = default;
};

class ILicensePrintForms {
public:
    virtual std::uint32_t count() const = 0;
    // The print form to use when no licence was found (bytes).
    virtual const std::string& notFoundPrintForm() const = 0;
    // REQUIRES: index < count().
    virtual std::shared_ptr<ILicensePrintForm> form(std::uint32_t index) const = 0;
    virtual ~ILicensePrintForms() = default;
};

using ILicensePrintFormPtr = std::shared_ptr<ILicensePrintForm>;
using ILicensePrintFormsPtr = std::shared_ptr<ILicensePrintForms>;

class DummyLicensePrintForms final : public ILicensePrintForms {
public:
    std::uint32_t count() const override { return 0; }
    const std::string& notFoundPrintForm() const override;
    // An empty handle for every index.
    std::shared_ptr<ILicensePrintForm> form(std::uint32_t) const override { return nullptr; }
};

}  // namespace nuvex::orvo::workflow::action

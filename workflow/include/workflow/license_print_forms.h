// Print forms of the register of issued licences: a set of forms (an extract
// from the register, or the copy of a licence act) and one form of it.
// Actions hold both by shared pointer and only read them.
//
// DummyLicensePrintForms is the set that the service hands out while it has
// no register to ask: no forms, and an empty form for "licence not found",
// one text shared by every such set and never changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nuvex::orvo::workflow::action {

class ILicensePrintForm {
public:
    virtual const std::string& licenseNumber() const = 0;
    // The content of the form, bytes.
    virtual const std::string& printForm() const = 0;
    virtual const std::string& printFormType() const = 0;
    virtual ~ILicensePrintForm() = default;
};

class ILicensePrintForms {
public:
    virtual std::uint32_t count() const = 0;
    // The form to use when no licence was found, bytes.
    virtual const std::string& notFoundPrintForm() const = 0;
    // REQUIRES: index < count(); an implementation may answer null otherwise.
    virtual std::shared_ptr<ILicensePrintForm> form(std::uint32_t index) const = 0;
    virtual ~ILicensePrintForms() = default;
};

class DummyLicensePrintForms final : public ILicensePrintForms {
public:
    std::uint32_t count() const override { return 0; }
    const std::string& notFoundPrintForm() const override { return kEmpty; }
    std::shared_ptr<ILicensePrintForm> form(std::uint32_t) const override { return nullptr; }

private:
    static inline const std::string kEmpty;
};

}  // namespace nuvex::orvo::workflow::action
